#pragma once

// The open-decisions parking lot: the questions a project deferred, left
// undecided or found blocked, one "## " section each in
// `docs/decisions/OPEN-DECISIONS.md`, and the block that reminds every
// worker turn of those still open.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::learning {

inline constexpr std::string_view kOpenDecisionsPath = "docs/decisions/OPEN-DECISIONS.md";

struct OpenDecision {
  std::string title;                    // at most 160 characters
  std::optional<std::string> category;  // one of the three category words
  std::optional<std::string> item;      // at most 200 characters
  std::optional<std::string> resolves_when;
  bool resolved = false;
  bool operator==(const OpenDecision&) const = default;
};

// One section: its heading line and its body (each line followed by "\n").
// None when neither the cleaned title nor the heading text has anything.
std::optional<OpenDecision> parse_open_decision(std::string_view heading, std::string_view body);

// The value of the first body line whose label (before ":") equals or begins
// with one of `labels` and whose value is not empty; cut to 200 characters.
std::optional<std::string> section_field(std::string_view body, const std::vector<std::string_view>& labels);

// "- [category] title — item · resolves when: …", at most 280 characters, and "\n".
std::string render_open_decision(const OpenDecision& decision);

// The block of open decisions (at most 12 lines, 1600 characters); empty when
// the file is missing, unreadable or has nothing open. Never fails.
std::string build_open_decisions_block(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning
