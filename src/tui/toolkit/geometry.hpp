#pragma once

// Cell coordinates and rectangles. Coordinates are 16-bit cell counts and
// every sum or difference saturates at 0 and 65535, so a layout computed on a
// huge or a zero-sized terminal never wraps around.

#include <cstdint>

namespace tolvar::tui::toolkit {

struct Position {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  bool operator==(const Position&) const noexcept = default;
};

struct Size {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool operator==(const Size&) const noexcept = default;
};

// Margins inside a rectangle: `horizontal` columns on the left and on the
// right, `vertical` rows at the top and at the bottom.
struct Margin {
  std::uint16_t horizontal = 0;
  std::uint16_t vertical = 0;
};

std::uint16_t saturating_add(std::uint16_t a, std::uint64_t b) noexcept;
std::uint16_t saturating_sub(std::uint16_t a, std::uint64_t b) noexcept;

struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  static Rect of(Size size) noexcept { return Rect{0, 0, size.width, size.height}; }

  // One past the last column and row, saturating at 65535.
  std::uint16_t right() const noexcept { return saturating_add(x, width); }
  std::uint16_t bottom() const noexcept { return saturating_add(y, height); }
  Size size() const noexcept { return Size{width, height}; }
  std::uint32_t area() const noexcept { return static_cast<std::uint32_t>(width) * height; }
  bool empty() const noexcept { return width == 0 || height == 0; }
  bool contains(Position p) const noexcept { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }

  // The rectangle without its margins; zero-sized (at the shifted corner)
  // when the margins take everything.
  Rect inner(Margin margin) const noexcept;
  // The common part of two rectangles; zero-sized when they do not meet.
  Rect intersection(const Rect& other) const noexcept;
  bool intersects(const Rect& other) const noexcept { return !intersection(other).empty(); }
  // The rectangle moved by (dx, dy), saturating at the edges of the coordinate space.
  Rect offset(std::int32_t dx, std::int32_t dy) const noexcept;
  // One row of this rectangle (`row` counted from its top); zero-sized past the bottom.
  Rect row(std::uint16_t row) const noexcept;

  bool operator==(const Rect&) const noexcept = default;
};

}  // namespace tolvar::tui::toolkit
