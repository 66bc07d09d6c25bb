#pragma once

// Positions in the composer text. The App keeps the cursor as a byte offset
// on a character boundary; the cursor moves and single deletions go by
// user-perceived characters (extended grapheme clusters), and the wrapping
// arithmetic counts characters. These convert between the three.

#include <cstddef>
#include <string_view>

namespace tolvar::tui {

// The byte offset of character `index`; the text's length past its end.
std::size_t byte_of_char(std::string_view text, std::size_t index) noexcept;

// How many characters the bytes before `offset` hold.
std::size_t char_of_byte(std::string_view text, std::size_t offset) noexcept;

// The end of the grapheme cluster that holds the byte at `offset`; the
// text's length at or past its end.
std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);

// The start of the last grapheme cluster that starts before `offset`; 0 at 0.
std::size_t prev_grapheme_boundary(std::string_view text, std::size_t offset);

// Unicode White_Space.
bool is_white_space(char32_t code_point) noexcept;

}  // namespace tolvar::tui
