#pragma once

// Styled lines drawn into an area: one row per line, or word-wrapped to the
// area's width; aligned left, centred or right; scrolled by whole rows.

#include <cstdint>
#include <optional>

#include "tui/toolkit/block.hpp"
#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::toolkit {

struct Wrap {
  // Drop the white space at the start of every row that wrapping started
  // (the first row of each line keeps its own).
  bool trim = false;
};

struct Paragraph {
  Text text;
  Style style;  // laid over the whole area first
  std::optional<Block> block;
  // Unset: every line is one row, cut at the right edge. Set: lines break
  // between words (and around wide characters); a word longer than the
  // width breaks between graphemes.
  std::optional<Wrap> wrap;
  Alignment alignment = Alignment::Left;  // for lines without their own
  std::uint16_t scroll = 0;               // rows skipped at the top

  // Rows the text takes at `width` columns (its line count without wrapping).
  std::size_t row_count(std::uint16_t width) const;
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace tolvar::tui::toolkit
