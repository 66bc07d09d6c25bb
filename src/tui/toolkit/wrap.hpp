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

// One grapheme to place: how many columns it takes and whether a row may
// break at it (a space, ASCII or ideographic).
struct WrapUnit {
  std::uint8_t width = 1;
  bool space = false;
};

// The rows of one line as indices into `units`, each row at most `width`
// columns (0 counts as 1). Spaces at a break are dropped with `trim`, else
// they start the next row when they fit there with the word that follows.
std::vector<std::vector<std::size_t>> wrap_units(const std::vector<WrapUnit>& units, std::size_t width, bool trim);

// `text` word-wrapped into rows of at most `width` columns: a line feed ends
// a row, spaces at a break are dropped, an empty line keeps its row.
// Controls are dropped as a cell would drop them.
std::vector<std::string> wrap_text(std::string_view text, std::size_t width);

// `text` on one row of at most `width` columns: whole when it fits, else the
// longest prefix that leaves room for "…", then "…".
std::string fit_width(std::string_view text, std::size_t width);

}  // namespace tolvar::tui::toolkit
