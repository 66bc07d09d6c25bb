#pragma once

// Shortening a text to one line of a fixed number of characters, for the
// one-row elements of the panels.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::tui::render {

// `text` on one line: every run of white space (line breaks included)
// becomes one space and the ends are trimmed; when more than `max_chars`
// characters remain (at least 1 is kept), the first max_chars-1 followed by
// "…". Counts characters, not columns.
std::string clip_one_line(std::string_view text, std::size_t max_chars);

}  // namespace tolvar::tui::render
