#pragma once

// Display-column arithmetic for the terminal UI: how wide a character and a
// text are, how a text wraps at a width, where a cursor stands in the
// wrapped text and which character sits at a wrapped row and column. The
// composer's keys and the input box's drawing both use these, so the cursor
// they compute agrees to the column. Widths come from the toolkit's one
// character-width rule; everything here is a pure function.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::tui {

// A position in wrapped text: rows from 0, columns from the text's left edge.
struct WrappedPos {
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  bool operator==(const WrappedPos&) const = default;
};

// Columns of one character: controls 0, printable ASCII 1, wide and emoji 2,
// marks, zero-width joiner and variation selectors 0, the rest (ambiguous
// included) 1.
int char_display_width(char32_t code_point) noexcept;

// Columns of a whole text, saturating at 65535.
std::uint16_t text_display_width(std::string_view text);

// The display lines of `text` wrapped at `width` columns (0 counts as 1) by
// the toolkit's wrapping rule: a line feed ends a line and is not kept; a
// line breaks between words, between wide characters and inside a word only
// when the word is longer than a row. No character is dropped: the spaces
// at a break end their row, one of them on the cell just past the width,
// and any further ones start the next row. A line whose last space hangs
// past the width is followed by an empty row, where the cursor after it
// stands.
std::vector<std::string> wrap_lines(std::string_view text, std::uint16_t width);

// How many lines `wrap_lines` gives, at least 1, saturating at 65535.
std::uint16_t wrapped_rows(std::string_view text, std::uint16_t width);

// Where a cursor standing after the first `cursor_chars` characters is drawn
// when `text` wraps at `width`: on the cell of the character after it, or
// just past the last character. The column is at most `width`: the cell
// just past the row, for the space hanging there or the end of a full row,
// and no two cursor positions share a cell.
WrappedPos wrapped_cursor_pos(std::string_view text, std::size_t cursor_chars, std::uint16_t width);

// The character index (not a byte offset) drawn at `row` and display column
// `column` of `text` wrapped at `width`: the first character at which the
// row's running width reaches the column, the row's last position when the
// row ends first, the character count past the end of the text.
std::size_t char_index_at_row_col(std::string_view text, std::size_t row, std::size_t column, std::uint16_t width);

// The longest prefix of `text` no wider than `columns`.
std::string_view truncate_to_width(std::string_view text, std::size_t columns);

}  // namespace tolvar::tui
