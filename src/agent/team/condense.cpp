/*
 * Shrinks Markdown to a character budget by picking whole heading sections rather than the opening
 * stretch. The text is split at its headings, sections whose heading holds an engineering or
 * design word get first claim on the budget, and the chosen ones are joined again in document
 * order. Lengths are counted in characters, not bytes, so invalid UTF-8 is replaced before
 * anything is measured.
 */
#include "agent/team/condense.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/text.hpp"

namespace tolvar::agent::team {
namespace {

constexpr std::size_t kCutThreshold = 240;

// Matched as substrings of a lower-cased heading, so entries must be lower case; "typograph"
// covers both "Typography" and "Typographic".
constexpr std::array<std::string_view, 18> kRelevanceWords{
    "api",  "endpoint", "route", "schema",    "contract", "token",    "design", "color", "colour",
    "typograph", "font", "icon", "component", "acceptance", "criteria", "stack", "data model", "interface"};

// The first `budget` characters, or the first budget-1 and "…" when longer;
// nothing at all for a budget of 0, so an excerpt never outgrows its budget.
std::string cut_with_ellipsis(std::string_view text, std::size_t budget) {
  if (text::char_count(text) <= budget) return std::string(text);
  if (budget == 0) return {};
  std::string cut(text::truncate_chars(text, budget - 1));
  cut.append("…");
  return cut;
}

bool is_fence_line(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  return trimmed.size() >= 3 && (trimmed.starts_with("```") || trimmed.starts_with("~~~"));
}

// Sections split at heading lines outside fenced code; each line keeps a
// line feed, a carriage return before it dropped.
std::vector<std::string> split_sections(std::string_view text) {
  std::vector<std::string> sections;
  std::string current;
  bool in_fence = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_fence_line(line)) {
      // Inside a fence a line such as "# install" is code and must not start a section.
      in_fence = !in_fence;
    } else if (!in_fence && line.starts_with('#') && !current.empty()) {
      // Text before the first heading forms its own section, which is_relevant_section rejects for
      // lacking a leading '#'.
      sections.push_back(std::move(current));
      current.clear();
    }
    current.append(line);
    current.push_back('\n');
  }
  if (!current.empty()) sections.push_back(std::move(current));
  return sections;
}

}  // namespace

bool is_relevant_section(std::string_view section) {
  const std::string first = text::to_lower(section.substr(0, section.find('\n')));
  if (!first.starts_with('#')) return false;
  return std::any_of(kRelevanceWords.begin(), kRelevanceWords.end(),
                     [&](std::string_view word) { return first.find(word) != std::string::npos; });
}

std::string select_expert_guidance(std::string_view text, std::size_t budget) {
  if (!text::is_valid_utf8(text)) return select_expert_guidance(text::decode_utf8_lossy(text), budget);
  if (text::char_count(text) <= budget) return std::string(text);
  const std::vector<std::string> sections = split_sections(text);
  if (sections.size() < 2) return cut_with_ellipsis(text, budget);

  std::vector<std::size_t> order(sections.size());
  std::vector<bool> relevant(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    order[i] = i;
    relevant[i] = is_relevant_section(sections[i]);
  }
  // Stability keeps document order within each group, so of two equally relevant sections the
  // earlier one claims room first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return relevant[a] && !relevant[b]; });

  std::vector<bool> kept(sections.size(), false);
  std::optional<std::pair<std::size_t, std::string>> cut;
  std::size_t used = 0;
  for (const std::size_t index : order) {
    const std::size_t length = text::char_count(sections[index]);
    // `used` never passes `budget`, so the subtractions below cannot wrap. A section that is too
    // long is skipped, and a shorter later one may still fit.
    if (used + length <= budget) {
      kept[index] = true;
      used += length;
    } else if (!cut && relevant[index] && budget - used > kCutThreshold) {
      // With a budget of 1000 and relevant sections of 700 and 600, the first is kept, 300 remain,
      // and the second becomes 299 characters plus the ellipsis.
      cut.emplace(index, cut_with_ellipsis(sections[index], budget - used));
      used = budget;
    }
  }

  std::string result;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (kept[i]) result += sections[i];
    else if (cut && cut->first == i) result += cut->second;
  }
  // Two irrelevant sections of 900 against a budget of 500 leave nothing chosen, so the start of
  // the text is used.
  if (result.empty()) return cut_with_ellipsis(text, budget);
  return result;
}

}  // namespace tolvar::agent::team
