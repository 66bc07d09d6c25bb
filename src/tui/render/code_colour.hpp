#pragma once

// Colouring one line of source code with a small hand-written lexer:
// keywords, type-like words, numbers, strings, operators and comments, by a
// language name (a file extension or a code fence's word, lower case).
// Results are kept per thread in a 512-entry least-recently-used cache,
// since the same lines are coloured again on every re-render.

#include <optional>
#include <string_view>

#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

inline constexpr std::size_t kHighlightCacheEntries = 512;

// Spans whose texts, joined, give `line` unchanged when it is valid UTF-8;
// each has a foreground colour only. A line that is not valid UTF-8 is
// coloured as its lossy decoding (each ill-formed sequence one U+FFFD), so
// the spans, which go to the terminal, always hold valid text. An empty
// line gives one empty span in the text colour.
Spans highlight_line(std::string_view line, std::optional<std::string_view> language, Theme theme);

// How many lines the calling thread's cache holds, and whether it holds this
// one (without touching its order of use).
std::size_t highlight_cache_size() noexcept;
bool highlight_cache_holds(std::string_view line, std::optional<std::string_view> language, Theme theme);

}  // namespace tolvar::tui::render
