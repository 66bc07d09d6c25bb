/*
 * Draws a box with an optional title into a Buffer and works out what area is left inside it. For
 * an area that lies wholly within the buffer, both methods reserve the same rows and columns, so
 * content placed in the inner area never touches the borders or the title. Rendering works in
 * layers: fill style, edges, corners, then title, with later layers overwriting earlier ones.
 */
#include "tui/toolkit/block.hpp"

#include <algorithm>
#include <string_view>

namespace tolvar::tui::toolkit {

namespace {

struct BorderSet {
  std::string_view horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};

constexpr BorderSet kPlain{"─", "│", "┌", "┐", "└", "┘"};
constexpr BorderSet kRounded{"─", "│", "╭", "╮", "╰", "╯"};

}  // namespace

// With all borders, a 10 by 4 area at (0, 0) gives 8 by 2 at (1, 1). The subtractions saturate, so
// a one-column area with both side borders ends at width 0 instead of wrapping round.
Rect Block::inner(Rect area) const noexcept {
  Rect out = area;
  if (borders.has(Borders::left())) {
    out.x = saturating_add(out.x, 1);
    out.width = saturating_sub(out.width, 1);
  }
  if (borders.has(Borders::right())) out.width = saturating_sub(out.width, 1);
  // Title and top border share one row, so having both still costs a single row.
  if (borders.has(Borders::top()) || title) {
    out.y = saturating_add(out.y, 1);
    out.height = saturating_sub(out.height, 1);
  }
  if (borders.has(Borders::bottom())) out.height = saturating_sub(out.height, 1);
  return out;
}

void Block::render(Rect area, Buffer& buffer) const {
  // Clipping first puts the borders on the visible edge of a box that sticks out of the buffer.
  // The empty check must precede the "- 1" below, which could wrap for a zero size.
  area = area.intersection(buffer.area());
  if (area.empty()) return;
  buffer.set_style(area, style);
  const BorderSet& set = border_type == BorderType::Rounded ? kRounded : kPlain;
  const auto last_x = static_cast<std::uint16_t>(area.right() - 1);
  const auto last_y = static_cast<std::uint16_t>(area.bottom() - 1);

  // The title's cells, between the side borders: the border is not drawn
  // under them, so the title shows in the block's style, not the border's.
  Rect title_area{area.x, area.y, 0, 1};
  // Here `right` is exclusive. In a 20-column box at x 0 with both side borders, left is 1, right
  // is 19 and room is 18, so a centred title of width 6 starts at column 7 and a right-aligned one
  // at 13.
  if (title) {
    const std::uint16_t left = borders.has(Borders::left()) ? saturating_add(area.x, 1) : area.x;
    const std::uint16_t right = borders.has(Borders::right()) ? last_x : area.right();
    const std::uint16_t room = saturating_sub(right, left);
    const auto width = static_cast<std::uint16_t>(std::min<std::size_t>(title->width(), room));
    std::uint16_t x = left;
    if (title_alignment == Alignment::Center) x = static_cast<std::uint16_t>(left + (room - width) / 2);
    if (title_alignment == Alignment::Right) x = static_cast<std::uint16_t>(right - width);
    title_area = Rect{x, area.y, width, 1};
  }

  const auto draw = [&](std::uint16_t x, std::uint16_t y, std::string_view glyph) {
    buffer.set_string(Position{x, y}, glyph, border_style, 1);
  };
  if (borders.has(Borders::top())) {
    for (std::uint16_t x = area.x; x <= last_x; ++x) {
      if (!title_area.contains(Position{x, area.y})) draw(x, area.y, set.horizontal);
    }
  }
  if (borders.has(Borders::bottom())) {
    for (std::uint16_t x = area.x; x <= last_x; ++x) draw(x, last_y, set.horizontal);
  }
  if (borders.has(Borders::left())) {
    for (std::uint16_t y = area.y; y <= last_y; ++y) draw(area.x, y, set.vertical);
  }
  if (borders.has(Borders::right())) {
    for (std::uint16_t y = area.y; y <= last_y; ++y) draw(last_x, y, set.vertical);
  }
  // Corners come after the edges, which have already run through these cells. Both bits must be
  // set, so an edge without its neighbour keeps its straight line to the end.
  if (borders.has(Borders::top() | Borders::left())) draw(area.x, area.y, set.top_left);
  if (borders.has(Borders::top() | Borders::right())) draw(last_x, area.y, set.top_right);
  if (borders.has(Borders::bottom() | Borders::left())) draw(area.x, last_y, set.bottom_left);
  if (borders.has(Borders::bottom() | Borders::right())) draw(last_x, last_y, set.bottom_right);

  if (title && !title_area.empty()) buffer.set_line(Position{title_area.x, title_area.y}, *title, title_area.width);
}

}  // namespace tolvar::tui::toolkit
