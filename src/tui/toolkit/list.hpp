#pragma once

// A column of one-row items with one of them highlighted, scrolled so that
// the highlighted item stays in view.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tui/toolkit/block.hpp"
#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::toolkit {

struct List {
  std::vector<Line> items;
  Style style;            // laid over the whole area first
  Style highlight_style;  // laid over the selected item's whole row
  // Drawn before the selected item; the other items are indented by as many
  // columns, so the labels line up.
  std::string highlight_symbol;
  std::optional<Block> block;
  std::optional<std::size_t> selected;
  std::size_t offset = 0;  // first item shown, moved as little as needed to show `selected`

  // The first item shown in an area of `rows` rows.
  std::size_t first_shown(std::size_t rows) const noexcept;
  void render(Rect area, Buffer& buffer) const;
};

// Blanks an area, so that an overlay hides whatever was drawn below it.
struct Clear {
  void render(Rect area, Buffer& buffer) const { buffer.clear(area); }
};

}  // namespace tolvar::tui::toolkit
