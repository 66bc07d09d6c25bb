#pragma once

// Excerpts of the run's Markdown documents for prompts, within a character
// budget: whole heading sections, those that matter to engineering and design
// first, so an API table or the design tokens further down survive the cut.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::agent::team {

// Whether a section (its text, first line first) is headed by a line that
// names an engineering or design topic (api, route, schema, token, font …).
bool is_relevant_section(std::string_view section);

// The text unchanged when it has at most `budget` characters; else whole
// sections, relevant ones first, as many as fit (at most one relevant section
// cut to fill a remainder over 240 characters), back in document order; else
// the text cut to `budget` characters ending in "…". Never longer than `budget`.
std::string select_expert_guidance(std::string_view text, std::size_t budget);

// The document condenser of the phase prompts: the same excerpt.
inline std::string condense_markdown(std::string_view text, std::size_t budget) {
  return select_expert_guidance(text, budget);
}

}  // namespace tolvar::agent::team
