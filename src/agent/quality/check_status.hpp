#pragma once

// The status of one quality-gate check. The report stores it by its JSON
// name ("passed", "warning", "failed", "n/a"); everything else in the
// program compares the enumeration, read once with the report.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tolvar::agent::quality {

enum class CheckStatus : std::uint8_t {
  Passed,
  Warning,
  Failed,
  NotApplicable,  // set aside for this run; not counted in the score
};

constexpr auto json_enum_names(CheckStatus) {
  using S = CheckStatus;
  using P = std::pair<S, std::string_view>;
  return std::array{P{S::Passed, "passed"}, P{S::Warning, "warning"}, P{S::Failed, "failed"},
                    P{S::NotApplicable, "n/a"}};
}

// The stored name of a status ("passed", "warning", "failed", "n/a").
constexpr std::string_view check_status_name(CheckStatus status) {
  for (const auto& [value, name] : json_enum_names(status))
    if (value == status) return name;
  return {};
}

// The status a stored name stands for; none for any other text (names are
// exact and case-sensitive: "Passed" is not a pass).
constexpr std::optional<CheckStatus> parse_check_status(std::string_view name) {
  for (const auto& [value, stored] : json_enum_names(CheckStatus{}))
    if (stored == name) return value;
  return std::nullopt;
}

}  // namespace tolvar::agent::quality
