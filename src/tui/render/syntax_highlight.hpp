#pragma once

// Highlighting a whole code block with GNU source-highlight's language
// definitions, so constructs that span lines (block comments, multi-line
// strings) are coloured right. Blocks in a language it has no definition
// for are left to the per-line colouring.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

// The highlighter's language key of a code fence's word (already lower
// case), or none for a word it does not map.
std::optional<std::string_view> highlight_key(std::string_view fence_word);

// The palette role of a token kind word ("keyword", "string", …); the text
// colour for any other word and for no kind.
Role syntax_role(std::string_view kind);

// The spans of every line of a block in the language `key`, tabs expanded
// to four spaces; none when the highlighter has no definition for the key.
// Throws when the highlighter fails.
std::optional<std::vector<Spans>> highlight_block(std::string_view key, const std::vector<std::string_view>& lines,
                                                  Theme theme);

}  // namespace tolvar::tui::render
