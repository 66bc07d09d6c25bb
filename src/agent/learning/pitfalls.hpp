#pragma once

// The recorded pitfalls of a project: the development-error lessons of the
// learned store (`.tolvar/learned/_raw/dev-errors.jsonl`) as the lessons
// views and the `report` command read them, with the status each has earned.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::learning {

enum class PitfallStatus : std::uint8_t { Active = 0, Validated = 1, Recurring = 2 };

// "active", "validated", "recurring".
std::string_view pitfall_status_name(PitfallStatus status);

struct PitfallSummary {
  std::string title;
  std::string signature;
  std::string fix;
  std::vector<std::string> context;
  std::vector<std::string> failed_fixes;
  std::uint32_t hits = 1;  // occurrences, 1 when none were counted
  PitfallStatus status = PitfallStatus::Active;
  bool operator==(const PitfallSummary&) const = default;
};

// The pitfall of one store line: none for a blank line, a line that is not
// a lesson, or a lesson of another kind than dev_error.
std::optional<PitfallSummary> parse_pitfall_line(std::string_view line);

// The pitfalls of the project's store in file order; empty when it is missing.
std::vector<PitfallSummary> load_pitfalls(const std::filesystem::path& root);

struct PitfallCounts {
  std::uint64_t total = 0;
  std::uint64_t validated = 0;
  std::uint64_t recurring = 0;
  std::uint64_t active = 0;
};

// The pitfalls counted by status. Never fails.
PitfallCounts read_dev_errors(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning
