#pragma once

// The recorded pitfalls of a project (the dev_error lessons of
// `.tolvar/learned/_raw/dev-errors.jsonl`) and its validated patterns, as
// the `report` and `lessons` commands, the MCP lessons tool and the terminal
// UI's pitfall overlay show them. Read-only; a missing store is empty.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

enum class PitfallStatus : std::uint8_t { Active = 0, Validated = 1, Recurring = 2 };

// "active", "validated", "recurring".
std::string_view pitfall_status_name(PitfallStatus status);

// How a report marks the status ("[ok]", "[warn]", "[pitfall]": the same in
// every language) and the catalog key of its word.
std::string_view pitfall_status_tag(PitfallStatus status);
std::string_view pitfall_status_key(PitfallStatus status);

// `occurrences`, 1 when none were counted.
std::uint32_t pitfall_hits(const Lesson& lesson);

// Recurring once it came back after a warning (this wins); validated when its
// fix is proven, or it was shown twice and has not been met since; else active.
PitfallStatus lesson_status(const Lesson& lesson);

// Where a status stands in pitfall order: recurring 0, active 1, validated 2.
int pitfall_order_rank(PitfallStatus status);

// Sorts pitfalls stably: recurring, then active, then validated; within a
// status by hits, most first; then by `first_seen`, newest first.
void sort_pitfalls(std::vector<Lesson>& pitfalls);

struct PitfallView {
  std::string title;
  std::string signature;
  std::string fix;
  std::vector<std::string> context;
  std::vector<std::string> failed_fixes;
  std::uint32_t hits = 1;
  PitfallStatus status = PitfallStatus::Active;
  bool operator==(const PitfallView&) const = default;
};

PitfallView pitfall_view(const Lesson& lesson);

struct ValidatedPatternView {
  std::string title;
  std::string summary;  // the body's first line, trimmed, at most 160 characters
  bool operator==(const ValidatedPatternView&) const = default;
};

struct PitfallCounts {
  std::uint64_t total = 0;
  std::uint64_t validated = 0;
  std::uint64_t recurring = 0;
  std::uint64_t active = 0;
  bool operator==(const PitfallCounts&) const = default;
};

struct LessonsOverview {
  std::vector<PitfallView> pitfalls;  // the first 12 in pitfall order
  std::vector<PitfallView> recurring;  // every recurring one, in pitfall order
  std::vector<ValidatedPatternView> validated_patterns;  // the first 12 in file order
  PitfallCounts efficacy;
  std::size_t learned_notes = 0;  // the learned note files `report` counts as well
};

// The pitfalls of the project's store (invalidated ones included) in file order.
std::vector<Lesson> load_pitfalls(const std::filesystem::path& root);

// The pitfalls counted by status. Never fails.
PitfallCounts read_dev_errors(const std::filesystem::path& root);

// The data of the lessons views. Never fails.
LessonsOverview load_lessons_overview(const std::filesystem::path& root);

// The finished Chinese text of the pitfall overlay: a header with the counts
// and one block per pitfall, all of them, in pitfall order. Never fails.
std::string render_pitfalls(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning
