#pragma once

// The project's trust ledger, `.tolvar/trust.json`: pass streaks per gate and
// the standing allow rules. Read fail-open (empty), stored best effort.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json/codec.hpp"

namespace tolvar::json {

// A sorted set of texts, read from an array (repeats collapse).
template <>
struct Codec<std::set<std::string>> {
  static void read(JsonReader& reader, std::set<std::string>& out) {
    std::vector<std::string> items;
    Codec<std::vector<std::string>>::read(reader, items);
    out = std::set<std::string>(items.begin(), items.end());
  }
  static Value write(const std::set<std::string>& values) {
    Value out = Value::array();
    for (const std::string& v : values) out.push_back(v);
    return out;
  }
  static bool empty(const std::set<std::string>& values) { return values.empty(); }
};

}  // namespace tolvar::json

namespace tolvar::agent::state {

struct GateTrust {
  std::uint32_t consecutive_passes = 0;
  std::uint32_t total_passes = 0;
  bool suggested = false;

  static constexpr std::string_view json_name = "GateTrust";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("consecutive_passes", &GateTrust::consecutive_passes),
                           field("total_passes", &GateTrust::total_passes),
                           field("suggested", &GateTrust::suggested));
  }
  bool operator==(const GateTrust&) const = default;
};

struct TrustLedger {
  std::map<std::string, GateTrust> gates;
  std::set<std::string> allow_rules;

  static constexpr std::string_view json_name = "TrustLedger";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("gates", &TrustLedger::gates), field("allow_rules", &TrustLedger::allow_rules));
  }
  bool operator==(const TrustLedger&) const = default;
};

std::filesystem::path trust_ledger_path(const std::filesystem::path& root);

// The ledger, or the empty ledger when the file is missing or unusable.
TrustLedger load_trust_ledger(const std::filesystem::path& root);

// Replaces the file whole; every failure is dropped and the old file stays.
void save_trust_ledger(const TrustLedger& ledger, const std::filesystem::path& root);

// Clears the streak and the auto-mode hint of `gate` (creating its record).
GateTrust& reset_gate_streak(std::map<std::string, GateTrust>& gates, const std::string& gate);

// One pass at a gate: both counts up (saturating). True when the auto-mode
// hint is due now (third pass in a row or later, not shown since the last
// revision); `suggested` is then set.
bool record_gate_pass(std::map<std::string, GateTrust>& gates, const std::string& gate);

}  // namespace tolvar::agent::state
