#pragma once

// The one word-wrap rule of the terminal UI. Text breaks between words by
// display width; a wide character (CJK) is a word of its own, so such text
// breaks between characters; a word longer than the row breaks between
// graphemes. Where a text must stay on one row it is cut with an ellipsis,
// so a reader always sees that more exists.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::tui::toolkit {

// One grapheme to place: how many columns it takes, whether a row may
// break at it (a space, ASCII or ideographic) and whether it is closing
// punctuation that no row may start with (CJK line breaking: "，" "。" "）"
// "」" … stay with what they close).
struct WrapUnit {
  std::uint8_t width = 1;
  bool space = false;
  bool closing = false;
  // +1 opens a bracket ("(" "（" "[" "【" "「" "《"), -1 closes one: a
  // bracketed run that fits a row is kept on one row (not in Keep).
  std::int8_t bracket = 0;
};

// +1 for an opening bracket, -1 for a closing one, else 0.
std::int8_t bracket_of(char32_t code_point) noexcept;
std::int8_t bracket_of(std::string_view grapheme) noexcept;

// Whether the character at the start of `grapheme` (or the code point) is
// punctuation a row must not start with: the closing and ending marks of
// Chinese text, full-width and half-width forms alike.
bool is_closing_punctuation(char32_t code_point) noexcept;
bool is_closing_punctuation(std::string_view grapheme) noexcept;

// Where the spaces go at a row break, and whether a wrapped row may start
// with one.
enum class BreakSpaces : std::uint8_t {
  Drop,   // they vanish; a wrapped row never starts with a space
  Carry,  // they start the next row when they fit there with the word after them, else vanish
  Hang,   // they end the row as far as they fit, the rest vanish; a wrapped row never starts with a space
  Keep,   // they end the row, the first one past its width on the cell just beyond it (a space
          // shows as nothing there); any further ones start the next row. Every unit is placed and
          // starts at most one cell past the width, so a cursor has a cell on each of them
};

// The columns of the first row and of every row after it (a hanging indent
// narrows the later rows); 0 counts as 1.
struct WrapWidths {
  std::size_t first = 1;
  std::size_t rest = 1;
};

// The rows of one line as indices into `units`, in order. A word (a run of
// narrow non-space units, and any closing punctuation right after it) that
// fits a fresh row never breaks, nor does a bracketed run with its closing
// punctuation (except with Keep, where the composer's text must not jump
// as a bracket is typed); a longer one
// starts where it stands and breaks between units; a wide unit is a word of
// its own. A row holds at most its width, except a unit wider than a whole
// row, which takes a row of its own, and the one space Keep hangs at its end.
std::vector<std::vector<std::size_t>> wrap_units(const std::vector<WrapUnit>& units, WrapWidths widths,
                                                 BreakSpaces spaces);

// One width for every row; `trim` drops the spaces at a break, else they
// are carried to the next row.
std::vector<std::vector<std::size_t>> wrap_units(const std::vector<WrapUnit>& units, std::size_t width, bool trim);

// `text` word-wrapped into rows of at most `width` columns: a line feed ends
// a row, spaces at a break are dropped, an empty line keeps its row.
// Controls are dropped as a cell would drop them.
std::vector<std::string> wrap_text(std::string_view text, std::size_t width);

// `text` on one row of at most `width` columns: whole when it fits, else the
// longest prefix that leaves room for "…", then "…".
std::string fit_width(std::string_view text, std::size_t width);

}  // namespace tolvar::tui::toolkit
