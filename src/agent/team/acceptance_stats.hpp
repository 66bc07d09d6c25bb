#pragma once

// First-pass acceptance statistics of a project, `.tolvar/acceptance-stats.json`:
// per key ("seat:<seat>" or "class:<request class>"), how many verified
// outcomes were recorded and how many of them passed at the first
// verification. The rate derived from them is advice only; it never changes
// a gate, a verdict or the deterministic floor.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "agent/plan/evidence_notes.hpp"
#include "core/json/codec.hpp"

namespace tolvar::agent::team {

// The file below the project root.
inline constexpr std::string_view kAcceptanceStatsPath = ".tolvar/acceptance-stats.json";
inline constexpr std::size_t kMaxAcceptanceKeys = 64;
// A rate is given only from this many attempts on.
inline constexpr std::uint32_t kMinRateAttempts = 5;
// At or below this rate the low-rate signal is given.
inline constexpr double kLowFirstPassRate = 0.5;

struct KindStat {
  std::uint32_t attempts = 0;
  std::uint32_t first_pass = 0;

  bool operator==(const KindStat&) const = default;

  static constexpr std::string_view json_name = "KindStat";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("attempts", &KindStat::attempts), field("first_pass", &KindStat::first_pass));
  }
};

// The whole file: key to counts, in byte order of the keys.
struct AcceptanceStats {
  std::map<std::string, KindStat> kinds;

  static constexpr std::string_view json_name = "AcceptanceStats";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("kinds", &AcceptanceStats::kinds));
  }
};

// Held across every read-modify-write of the file in this process.
std::mutex& first_pass_lock();

// The statistics of the project; empty when the file is missing, unreadable,
// not UTF-8 or not a valid document. Never fails.
AcceptanceStats load_first_pass_stats(const std::filesystem::path& root);

// first_pass / attempts of `key`, capped at 1; nothing for an unknown key or
// one with fewer than 5 attempts.
std::optional<double> first_pass_rate(const std::filesystem::path& root, std::string_view key);

// Counts one verified outcome of `key` (one first pass when `passed`). A new
// key beyond the 64th is not counted. The file is rewritten whole and
// atomically, never through a link below the project root; errors are ignored.
void record_first_pass(const std::filesystem::path& root, std::string_view key, bool passed);

// The low-rate line of `key` when its rate is 0.5 or less; nothing otherwise.
std::optional<std::string> print_first_pass_signal(const std::filesystem::path& root, std::string_view key);

// The statistics as the director's step verification takes them.
plan::FirstPassStats first_pass_stats_hooks();

}  // namespace tolvar::agent::team
