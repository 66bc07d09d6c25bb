/*
 * Loads and stores the trust ledger and counts passes per gate. Neither loading nor saving reports
 * a failure to the caller. The two gate functions change only the map they are given, so a new
 * count lasts only if the ledger is saved afterwards.
 */
#include "agent/state/trust_ledger.hpp"

#include <limits>
#include <system_error>

#include "agent/state/fs_util.hpp"
#include "core/atomic_write.hpp"
#include "core/json/writer.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

fs::path trust_ledger_path(const fs::path& root) { return root / ".tolvar" / "trust.json"; }

// A JSON error anywhere drops the whole content, gates and allow rules alike, so callers do not
// see a half-read ledger.
TrustLedger load_trust_ledger(const fs::path& root) {
  const auto text = read_text_or_none(trust_ledger_path(root));
  if (!text) return {};
  try {
    return json::read_document<TrustLedger>(*text);
  } catch (const json::JsonError&) {
    return {};
  }
}

void save_trust_ledger(const TrustLedger& ledger, const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root / ".tolvar", ec);
  if (ec) return;
  try {
    write_atomic(trust_ledger_path(root), json::write_pretty(ledger));
  } catch (const std::exception&) {
    // Best effort: the previous ledger stays as it was.
  }
}

GateTrust& reset_gate_streak(std::map<std::string, GateTrust>& gates, const std::string& gate) {
  GateTrust& record = gates[gate];
  record.consecutive_passes = 0;
  record.suggested = false;
  return record;
}

bool record_gate_pass(std::map<std::string, GateTrust>& gates, const std::string& gate) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  GateTrust& record = gates[gate];
  // Stops at the maximum, since wrapping to 0 would make a long streak look new.
  if (record.consecutive_passes < kMax) ++record.consecutive_passes;
  if (record.total_passes < kMax) ++record.total_passes;
  // Passes one and two return false, the third returns true, and the fourth returns false because
  // suggested is set. After reset_gate_streak it takes three more passes.
  if (record.consecutive_passes > 2 && !record.suggested) {
    record.suggested = true;
    return true;
  }
  return false;
}

}  // namespace tolvar::agent::state
