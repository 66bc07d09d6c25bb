/*
 * Does rectangle arithmetic on 16-bit cell coordinates by computing in 64 bits and clamping the
 * result to 0..65535. Sizes that would turn negative become 0, which is how margins that are too
 * large and rectangles that do not meet end up empty.
 */
#include "tui/toolkit/geometry.hpp"

#include <algorithm>
#include <limits>

namespace tolvar::tui::toolkit {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::uint16_t>::max();

std::uint16_t clamp16(std::int64_t value) noexcept {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, kMax));
}

}  // namespace

std::uint16_t saturating_add(std::uint16_t a, std::uint64_t b) noexcept {
  // A large `b` is caught before the signed cast, which could otherwise turn it negative. 65530 +
  // 10 gives 65540 and is clamped to 65535.
  return b >= static_cast<std::uint64_t>(kMax) ? static_cast<std::uint16_t>(kMax) : clamp16(a + static_cast<std::int64_t>(b));
}

std::uint16_t saturating_sub(std::uint16_t a, std::uint64_t b) noexcept {
  return b >= a ? 0 : static_cast<std::uint16_t>(a - b);
}

Rect Rect::inner(Margin margin) const noexcept {
  return Rect{saturating_add(x, margin.horizontal), saturating_add(y, margin.vertical),
              saturating_sub(width, 2ULL * margin.horizontal), saturating_sub(height, 2ULL * margin.vertical)};
}

Rect Rect::intersection(const Rect& other) const noexcept {
  const std::uint16_t left = std::max(x, other.x);
  const std::uint16_t top = std::max(y, other.y);
  const std::uint16_t r = std::min(right(), other.right());
  const std::uint16_t b = std::min(bottom(), other.bottom());
  // Columns 0..10 and 20..30 give left 20 and r 10, so the width saturates to 0.
  return Rect{left, top, saturating_sub(r, left), saturating_sub(b, top)};
}

Rect Rect::offset(std::int32_t dx, std::int32_t dy) const noexcept {
  return Rect{clamp16(std::int64_t{x} + dx), clamp16(std::int64_t{y} + dy), width, height};
}

Rect Rect::row(std::uint16_t row) const noexcept {
  if (row >= height) return Rect{x, bottom(), width, 0};
  return Rect{x, static_cast<std::uint16_t>(y + row), width, 1};
}

}  // namespace tolvar::tui::toolkit
