/*
 * Covers two sides of a seat's work: cleaning its verdict and logging it, and comparing artifact
 * kinds at the hand-off. The ledger path runs from a verdict to one JSON line to an append that
 * swallows its errors. The hand-off path turns the blackboard texts into a list of present kinds,
 * which is then subtracted from what a seat needs or owes.
 */
#include "agent/phases/team_ledger.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "agent/phases/file_io.hpp"
#include "agent/plan/seat_inputs.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "i18n/lang.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;
namespace {

using K = ArtifactKind;
using plan::Seat;

// A seat without a case owes nothing, so its list of expected outputs is always empty.
std::vector<K> owed_outputs(Seat seat) {
  switch (seat) {
    case Seat::ProductManager: return {K::Prd, K::Acceptance};
    case Seat::Architect: return {K::Architecture, K::ApiContract, K::DataModel};
    case Seat::UiuxDesigner: return {K::Uiux, K::DesignTokens};
    case Seat::FrontendEngineer:
    case Seat::BackendEngineer: return {K::Code};
    default: return {};
  }
}

// Keeps the order of `wanted`, which gives the callers their table order.
std::vector<K> not_present(const std::vector<K>& wanted, const std::vector<K>& present) {
  std::vector<K> out;
  for (K kind : wanted)
    if (std::find(present.begin(), present.end(), kind) == present.end()) out.push_back(kind);
  return out;
}

}  // namespace

std::vector<std::string> keep_trimmed_nonempty(std::vector<std::string> entries) {
  std::vector<std::string> kept;
  for (auto& entry : entries) {
    std::string trimmed(text::trim(entry));
    if (!trimmed.empty()) kept.push_back(std::move(trimmed));
  }
  return kept;
}

team::RoleVerdict normalize_role_verdict(team::RoleVerdict verdict, std::string_view fallback_role) {
  // Only a blank role is replaced; any other is kept exactly as given.
  if (text::trim(verdict.role).empty()) verdict.role = std::string(fallback_role);
  verdict.blocking = keep_trimmed_nonempty(std::move(verdict.blocking));
  for (auto& entry : verdict.remediation) entry = std::string(text::trim(entry));
  verdict.advisory = keep_trimmed_nonempty(std::move(verdict.advisory));
  verdict.evidence = keep_trimmed_nonempty(std::move(verdict.evidence));
  return verdict;
}

std::string team_ledger_line(std::string_view phase, std::uint64_t round, const team::RoleVerdict& verdict,
                             std::string_view timestamp) {
  // ordered_json writes keys in the order they are assigned, so these statements must stay sorted
  // by key. The lists are logged as counts, without their texts.
  nlohmann::ordered_json line;
  line["accepts"] = verdict.accepts;
  line["advisory"] = verdict.advisory.size();
  line["blocking"] = verdict.blocking.size();
  line["evidence"] = verdict.evidence.size();
  // The stored record keeps one language whatever the reader's interface.
  if (verdict.not_reviewed) line["not_reviewed"] = state::not_reviewed_text(*verdict.not_reviewed, i18n::Lang::En);
  line["phase"] = std::string(phase);
  line["role"] = verdict.role;
  line["round"] = round;
  line["timestamp"] = std::string(timestamp);
  // An indent of -1 keeps the record on one line, with line breaks inside strings escaped, as a
  // JSONL file needs. The replace handler substitutes invalid UTF-8, where the default would
  // throw.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_team_ledger(const fs::path& root, std::string_view phase, std::uint64_t round,
                        const team::RoleVerdict& verdict) {
  try {
    const fs::path dir = root / ".tolvar";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A directory that already exists sets no error, so only a real failure stops here.
    if (ec) return;
    append_line(dir / "team-ledger.jsonl", team_ledger_line(phase, round, verdict, timefmt::utc_now()));
  } catch (...) {
    // The ledger is best-effort: a lost line never stops a review.
  }
}

// One text can vouch for several kinds: a filled `prd` adds both Prd and Acceptance. Text made
// only of whitespace counts as absent.
std::vector<K> present_contract_kinds(const Blackboard& board) {
  std::vector<K> present;
  auto add = [&](const std::string& text, std::initializer_list<K> kinds) {
    if (!text::trim(text).empty()) present.insert(present.end(), kinds);
  };
  add(board.requirement, {K::Requirement});
  add(board.prd, {K::Prd, K::Acceptance});
  add(board.architecture, {K::Architecture, K::ApiContract, K::DataModel});
  add(board.uiux, {K::Uiux, K::DesignTokens});
  add(board.code, {K::Code});
  add(board.qa_floor, {K::QaFloor});
  add(board.security_floor, {K::SecurityFloor});
  return present;
}

std::vector<K> missing_contract_inputs(Seat seat, const std::vector<K>& present) {
  return not_present(plan::seat_declared_inputs(seat), present);
}

// With only Architecture present, the Architect still owes ApiContract and DataModel, in that
// order.
std::vector<K> expected_contract_outputs(Seat seat, const std::vector<K>& present) {
  return not_present(owed_outputs(seat), present);
}

}  // namespace tolvar::agent::phases
