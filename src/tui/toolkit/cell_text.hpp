#pragma once

// What may go into a terminal cell, and how wide it is. Cells show base
// output and file contents, so every text is made printable before it reaches
// a cell: only the toolkit's own escape sequences may ever reach the terminal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::tui::toolkit {

// The text made safe to draw: invalid UTF-8 becomes U+FFFD, a tab becomes a
// space, and the other C0 controls, DEL and the C1 controls are dropped.
std::string printable_text(std::string_view text);

// The text made safe to print as lines (the conversation left in the
// terminal's scroll-back): as `printable_text`, but line feeds and tabs are
// kept. No escape sequence, carriage return or C1 control survives.
std::string printable_lines(std::string_view text);

// True when `text` is already what `printable_text` would return.
bool is_printable_text(std::string_view text) noexcept;

// Display columns of one character: 0 for the C0 and C1 controls and DEL,
// 1 for printable ASCII, otherwise the East Asian width (ambiguous counts 1,
// wide and emoji 2, combining marks and zero-width characters 0).
int char_width(char32_t code_point) noexcept;

// Display columns of a text, character by character (invalid UTF-8 counts as
// U+FFFD, one column each).
std::size_t display_width(std::string_view text);

struct Grapheme {
  std::string_view text;  // one user-perceived character
  std::uint8_t width;     // columns it takes: 0, 1 or 2
};

// The grapheme clusters of printable text with their widths. A cluster is as
// wide as the sum of its characters, at most 2 (an emoji sequence or a base
// letter with marks takes the cell(s) of one character).
std::vector<Grapheme> graphemes(std::string_view printable);

}  // namespace tolvar::tui::toolkit
