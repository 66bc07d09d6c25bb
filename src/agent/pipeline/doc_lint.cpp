/*
 * Checks three kinds of planning document (PRD, architecture, UI/UX) by plain text search and
 * returns the problems found as messages, in the order of the checks. Each review makes an ASCII
 * lower-cased copy and looks there for headings and keywords, while small counters measure list
 * items, table rows, checkboxes and tokens. No check ends a review early, so one pass reports
 * everything it finds, and an empty list means that no check objected. The functions keep no state
 * between calls. The helpers hand out views into the text they are given, so that text must
 * outlive them.
 */
#include "agent/pipeline/doc_lint.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>
#include <fmt/format.h>

#include "agent/phases/diagnosis.hpp"
#include "core/text.hpp"

namespace tolvar::agent::pipeline {
namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Needles have to be written in lower case wherever the haystack is the lower-cased copy, or they
// can never match.
template <std::size_t N>
bool contains_any(std::string_view haystack, const std::array<std::string_view, N>& needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return contains(haystack, n); });
}

// How many entries of the list occur at least once (each counts once).
template <std::size_t N>
std::size_t distinct_hits(std::string_view haystack, const std::array<std::string_view, N>& needles) {
  return static_cast<std::size_t>(
      std::count_if(needles.begin(), needles.end(), [&](std::string_view n) { return contains(haystack, n); }));
}

// How many differently named size tokens the document declares: custom
// properties opening with one of the prefixes ("--font-size-sm" and
// "--font-size-lg" are two steps of one scale, "--text-sm" twice is one).
template <std::size_t N>
std::size_t distinct_size_tokens(std::string_view haystack, const std::array<std::string_view, N>& prefixes) {
  // Views into the haystack, compared by their characters, so the same name at two places is
  // stored once.
  std::vector<std::string_view> names;
  for (std::string_view prefix : prefixes) {
    for (std::size_t at = haystack.find(prefix); at != std::string_view::npos; at = haystack.find(prefix, at + 1)) {
      std::size_t end = at + prefix.size();
      // The cast matters: `std::isalnum` is undefined for negative values, which the bytes of
      // non-ASCII text can be where `char` is signed.
      while (end < haystack.size() && (std::isalnum(static_cast<unsigned char>(haystack[end])) != 0 ||
                                       haystack[end] == '-' || haystack[end] == '_'))
        ++end;
      // A bare prefix names no token: in "--text-*" the scan stops at the asterisk, right after
      // the prefix, and nothing is recorded.
      if (end == at + prefix.size()) continue;
      const std::string_view name = haystack.substr(at, end - at);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names.size();
}

// Occurrences scanned left to right without overlap ("---" holds one "--").
std::size_t count_non_overlapping(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  // Steps over the whole needle after each hit, so the needle must not be empty: the search would
  // then stay at the same place forever.
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Lines split at line feeds, one carriage return before the feed dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // `start` may equal the size, which yields a final empty line: "a\r\nb\n" gives "a", "b" and "",
  // and an empty text gives one empty line.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// ---- PRD ------------------------------------------------------------------

// The functional section of the lower-cased PRD: from "## functional" (else
// "## feature") to the next "\n## " or the end; none when neither heading occurs.
std::optional<std::string_view> functional_section(std::string_view lower) {
  std::size_t start = lower.find("## functional");
  if (start == std::string_view::npos) start = lower.find("## feature");
  if (start == std::string_view::npos) return std::nullopt;
  // The leading line feed keeps the section's own heading from matching, and the space after "##"
  // keeps "### " subheadings inside the section.
  const std::size_t end = lower.find("\n## ", start);
  return lower.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// List items and table rows, separator rows included when written "| --- |".
std::size_t functional_items(std::string_view section) {
  std::size_t items = 0;
  for (std::string_view line : lines_of(section)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.size() < 2) continue;
    // Trimming first lets indented sub-items count too. A table of a header, a "| --- |" row and
    // two data rows gives 4, while a separator written "|---|" adds nothing.
    if (trimmed.starts_with("- ") || trimmed.starts_with("* ") || trimmed.starts_with("| ")) ++items;
  }
  return items;
}

// Expects lower-cased text. A heading can be reported as missing, or as out of order and empty at
// once.
void check_prd_sections(std::string_view lower, std::vector<std::string>& issues) {
  constexpr std::array<std::string_view, 3> kOrdered{"## goal", "## scope", "## acceptance criteria"};
  // Position of the last heading found; a missing one leaves it alone, so the next is compared
  // with the one before the gap. With goal at 300, scope at 120 and acceptance criteria at 500,
  // only scope is reported.
  std::size_t last = 0;
  for (std::string_view heading : kOrdered) {
    const std::size_t at = lower.find(heading);
    if (at == std::string_view::npos) {
      issues.push_back(fmt::format("Missing {}", heading));
      continue;
    }
    if (at < last) issues.push_back(fmt::format("Section '{}' is out of order (should come after previous sections)", heading));
    last = at;
    if (!phases::section_has_content(lower, at, heading.size())) {
      issues.push_back(fmt::format("Section '{}' is present but empty", heading));
    }
  }
}

// ---- architecture ---------------------------------------------------------

std::size_t api_table_rows(std::string_view doc) {
  std::size_t rows = 0;
  for (std::string_view line : lines_of(doc)) {
    const std::string_view trimmed = text::trim(line);
    // The slash marks a row holding a path, and the dashes rule out separators: "| Method | Path
    // |" and "|---|---|" do not count, "| GET | /users |" does.
    if (trimmed.starts_with('|') && contains(trimmed, "/") && !contains(trimmed, "---")) ++rows;
  }
  return rows;
}

// Looks at table rows in the whole document, not just under the data model heading. A row counts
// once however many type words it holds: "| id | uuid |" is one, "|---|---|" none.
std::size_t typed_field_rows(std::string_view doc) {
  constexpr std::array<std::string_view, 6> kTypes{"text", "int", "bool", "date", "uuid", "string"};
  std::size_t rows = 0;
  for (std::string_view line : lines_of(doc)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.starts_with('|') && contains_any(trimmed, kTypes)) ++rows;
  }
  return rows;
}

}  // namespace

std::vector<std::string> review_prd(std::string_view prd) {
  // Must stay alive and unchanged for the whole review, because `functional` below is a view into
  // it.
  const std::string lower = text::to_lower_ascii(prd);
  std::vector<std::string> issues;

  check_prd_sections(lower, issues);

  if (!contains(lower, "target user") && !contains(lower, "persona") && !contains(lower, "## user")) {
    issues.emplace_back("Missing target users / personas");
  }

  const auto functional = functional_section(lower);
  // Zero when the section is missing, which also switches off the comparison of criteria with
  // items further down.
  const std::size_t items = functional ? functional_items(*functional) : 0;
  if (!functional) {
    issues.emplace_back("Missing functional requirements");
  } else if (items <= 1) {
    issues.push_back(fmt::format(
        "Functional requirements section present but only has {} item(s) (need ≥2 features)", items));
  }

  if (!contains(lower, "non-functional") && !contains(lower, "performance")) {
    issues.emplace_back("Missing non-functional requirements");
  }

  // Counts unticked checkboxes anywhere in the document, not only under the acceptance heading.
  const std::size_t criteria = count_non_overlapping(lower, "- [ ]");
  if (criteria < 2) {
    issues.push_back(fmt::format("Only {} acceptance criteria", criteria));
  } else if (items >= 4 && criteria < items / 2) {
    issues.push_back(fmt::format(
        "Acceptance criteria ({}) look thin relative to {} functional items — each major feature should have ≥1 AC",
        criteria, items));
  }

  if (!contains(lower, "metric") && !contains(lower, "kpi")) issues.emplace_back("Missing success metrics");
  return issues;
}

std::vector<std::string> lint_architecture_doc(std::string_view doc) {
  const std::string lower = text::to_lower_ascii(doc);
  std::vector<std::string> issues;

  constexpr std::string_view kApiHeading = "## api";
  // Matches the start of a heading, so "## API surface" is found as well.
  const std::size_t api = lower.find(kApiHeading);
  if (api == std::string::npos) {
    issues.emplace_back("Missing API surface section");
  } else if (!phases::section_has_content(lower, api, kApiHeading.size())) {
    issues.emplace_back("Section '## api' is present but empty");
  }

  // Counted over the whole document and apart from the heading check, so a document without an API
  // section can get both messages.
  const std::size_t rows = api_table_rows(doc);
  if (rows < 2) issues.push_back(fmt::format("API table has {} rows (need at least a few endpoints)", rows));

  // Either phrase, anywhere in the text, selects the row count; without both, the model is
  // reported as missing. The two messages therefore never appear together.
  if (contains(lower, "data model") || contains(lower, "schema")) {
    const std::size_t typed = typed_field_rows(doc);
    if (typed < 2) {
      issues.push_back(fmt::format(
          "Data model section present but has only {} typed field rows (need a field-type table)", typed));
    }
  } else {
    issues.emplace_back("Missing data model with field types");
  }

  // The short stem covers authentication, authorization and OAuth alike.
  if (!contains(lower, "auth")) issues.emplace_back("Missing authentication/authorization section");
  if (!contains(lower, "tech") && !contains(lower, "stack")) issues.emplace_back("Missing tech-stack rationale");
  if (!contains(lower, "error")) issues.emplace_back("Missing API error convention");
  if (!contains(lower, "structure") && !contains(lower, "directory") && !contains(lower, "layout")) {
    issues.emplace_back("Missing project structure");
  }
  return issues;
}

std::vector<std::string> review_uiux(std::string_view doc) {
  // These lists are searched in the lower-cased copy, so their Latin entries are in lower case;
  // the Chinese ones have no case to fold.
  constexpr std::array<std::string_view, 6> kVisualDirection{"visual direction", "视觉方向", "design system",
                                                             "设计系统",         "archetype", "motif"};
  constexpr std::array<std::string_view, 2> kDarkMode{"prefers-color-scheme", "dark mode"};
  constexpr std::array<std::string_view, 2> kFontFamily{"font-family", "--font"};
  constexpr std::array<std::string_view, 6> kTypeScale{"--text-", "--font-size", "text-xs",
                                                       "text-sm", "text-lg",     "text-xl"};
  constexpr std::array<std::string_view, 5> kSpacing{"--space", "spacing", "4px", "8px", "间距"};
  constexpr std::array<std::string_view, 9> kIconLibraries{"lucide",  "heroicons", "tabler",
                                                           "phosphor", "radix",    "feather",
                                                           "iconify", "remix icon", "material symbols"};
  constexpr std::array<std::string_view, 7> kStates{"hover",   "focus", "active", "disabled",
                                                    "loading", "error", "pressed"};
  constexpr std::array<std::string_view, 5> kMotion{"motion", "transition", "animation", "ease", "动效"};
  constexpr std::array<std::string_view, 5> kAntiPatterns{"anti-pattern", "反模式", "don't", "avoid", "不要"};
  // The hex colours are in lower case for the same reason: "#7C3AED" in the document is found as
  // "#7c3aed".
  constexpr std::array<std::string_view, 3> kPurple{"purple", "#7c3aed", "#667eea"};

  const std::string lower = text::to_lower_ascii(doc);
  std::vector<std::string> issues;

  if (!contains_any(lower, kVisualDirection)) {
    issues.emplace_back(
        "No committed visual direction — declare `## Visual direction` (the design archetype + WHY it fits this "
        "product)");
  }
  // Every "--" opening counts, so a property that is declared once and used once adds 2.
  const std::size_t tokens = count_non_overlapping(doc, "--");
  if (tokens < 8) {
    issues.push_back(fmt::format(
        "Only {} design tokens — define a full semantic palette "
        "(primary/surface/foreground/muted/border/accent/destructive + on-* pairs)",
        tokens));
  }
  if (!contains_any(lower, kDarkMode)) {
    issues.emplace_back("Missing dark mode (`@media (prefers-color-scheme: dark)`) — required");
  }
  constexpr std::array<std::string_view, 2> kSizeTokenPrefixes{"--text-", "--font-size-"};
  // Two ways to show a scale, since "--font-size-sm" and "--font-size-lg" both hit the single list
  // entry "--font-size" and give only 1 there. Counted by name they are 2 tokens, which is enough.
  const bool scale = distinct_hits(lower, kTypeScale) >= 2 || distinct_size_tokens(lower, kSizeTokenPrefixes) >= 2;
  if (!contains_any(lower, kFontFamily) || !scale) {
    issues.emplace_back(
        "Typography system incomplete — declare 1-2 distinctive font families + a modular type scale "
        "(--text-xs … --text-3xl)");
  }
  if (!contains_any(lower, kSpacing)) issues.emplace_back("Missing spacing scale (4px/8px base grid)");
  if (!contains_any(lower, kIconLibraries)) {
    issues.emplace_back(
        "No icon library named — declare exactly one (Lucide / Heroicons / Tabler / Phosphor); never emoji as icons");
  }
  // Counts different state words, not mentions: "hover" five times is 1, while hover, focus and
  // disabled reach the 3 needed.
  if (distinct_hits(lower, kStates) < 3) {
    issues.emplace_back(
        "Component states under-specified — cover default/hover/focus/active/disabled/loading/error");
  }
  if (!contains_any(lower, kMotion)) issues.emplace_back("Missing motion guidance (durations + easing + reduced-motion)");
  if (!contains_any(lower, kAntiPatterns)) issues.emplace_back("Missing anti-patterns section — list what NOT to do");
  // Both must occur, though not necessarily together: a gradient without one of the listed purples
  // passes, and so does purple without a linear gradient.
  if (contains(lower, "linear-gradient") && contains_any(lower, kPurple)) {
    issues.emplace_back(
        "Design contract specifies a purple gradient — that's an AI-slop tell; commit to a distinctive palette instead");
  }
  return issues;
}

}  // namespace tolvar::agent::pipeline
