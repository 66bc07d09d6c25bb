/*
 * Draws the visible window of a list, one item per row, inside an optional block. The window is
 * worked out anew on each render from the offset and the selection, and the stored offset is not
 * changed.
 */
#include "tui/toolkit/list.hpp"

#include <algorithm>

namespace tolvar::tui::toolkit {

std::size_t List::first_shown(std::size_t rows) const noexcept {
  if (items.empty() || rows == 0) return 0;
  std::size_t first = std::min(offset, items.size() - 1);
  if (selected) {
    const std::size_t chosen = std::min(*selected, items.size() - 1);
    if (chosen < first) first = chosen;
    // With offset 0, 5 rows and item 7 chosen, the window starts at 3 and ends on 7.
    if (chosen >= first + rows) first = chosen + 1 - rows;
  }
  return first;
}

void List::render(Rect area, Buffer& buffer) const {
  area = area.intersection(buffer.area());
  if (area.empty()) return;
  buffer.set_style(area, style);
  Rect inner = area;
  if (block) {
    block->render(area, buffer);
    inner = block->inner(area);
  }
  if (inner.empty() || items.empty()) return;

  const Span symbol(highlight_symbol);
  const auto indent = static_cast<std::uint16_t>(std::min<std::size_t>(symbol.width(), inner.width));
  const std::size_t first = first_shown(inner.height);
  // A selection past the end counts as the last item; items.size() matches no row and stands for
  // none.
  const std::size_t chosen = selected ? std::min(*selected, items.size() - 1) : items.size();
  for (std::size_t i = first; i < items.size() && i - first < inner.height; ++i) {
    const Rect row = inner.row(static_cast<std::uint16_t>(i - first));
    std::uint16_t x = row.x;
    if (indent > 0 && i == chosen) buffer.set_string(Position{x, row.y}, highlight_symbol, Style{}, indent);
    x = static_cast<std::uint16_t>(x + indent);
    if (x < row.right()) buffer.set_line(Position{x, row.y}, items[i], static_cast<std::uint16_t>(row.right() - x));
    // Applied after the symbol and label, so that it lies over both.
    if (i == chosen) buffer.set_style(row, highlight_style);
  }
}

}  // namespace tolvar::tui::toolkit
