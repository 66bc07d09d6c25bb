/*
 * Turns constraints into adjacent rectangles in three steps. Each segment first gets a base size;
 * then either the excess is cut from the last segment backwards or the leftover is shared by
 * weight; finally the sizes are laid end to end. Sizes stay 64-bit until the total is known to fit
 * the area.
 */
#include "tui/toolkit/layout.hpp"

#include <algorithm>
#include <cstddef>

namespace tolvar::tui::toolkit {

namespace {

std::uint64_t base_size(const Constraint& c, std::uint64_t total) {
  switch (c.kind()) {
    case Constraint::Kind::Length:
    case Constraint::Kind::Min: return c.value();
    // Multiplying before dividing keeps the precision: 33 percent of 80 is 2640 / 100 = 26.
    case Constraint::Kind::Percentage: return total * c.value() / 100;
    case Constraint::Kind::Fill: return 0;
  }
  return 0;
}

std::uint64_t weight(const Constraint& c) {
  switch (c.kind()) {
    case Constraint::Kind::Min: return 1;
    case Constraint::Kind::Fill: return c.value();
    default: return 0;
  }
}

// Hands `leftover` cells to the flexible segments in proportion to their
// weights; the cells that do not divide evenly go one each to the first ones.
// Returns what no segment took.
std::uint64_t share_leftover(std::span<const Constraint> constraints, std::vector<std::uint64_t>& sizes,
                             std::uint64_t leftover) {
  std::uint64_t total_weight = 0;
  for (const Constraint& c : constraints) total_weight += weight(c);
  // Nothing can grow, so all cells stay unused; this also avoids dividing by zero below.
  if (total_weight == 0) return leftover;
  std::uint64_t given = 0;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    const std::uint64_t share = leftover * weight(constraints[i]) / total_weight;
    sizes[i] += share;
    given += share;
  }
  // Rounding down loses less than one cell per weighted segment, so one pass is enough. With 10
  // cells and weights 1 and 2 the shares are 3 and 6, and the spare cell makes them 4 and 6.
  for (std::size_t i = 0; i < constraints.size() && given < leftover; ++i) {
    if (weight(constraints[i]) == 0) continue;
    ++sizes[i];
    ++given;
  }
  return 0;
}

}  // namespace

std::vector<Rect> split(Rect area, Direction direction, std::span<const Constraint> constraints, Flex flex) {
  const bool vertical = direction == Direction::Vertical;
  const std::uint64_t total = vertical ? area.height : area.width;

  std::vector<std::uint64_t> sizes(constraints.size());
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    sizes[i] = base_size(constraints[i], total);
    used += sizes[i];
  }

  std::uint64_t start_gap = 0;
  if (used > total) {
    std::uint64_t excess = used - total;
    // Lengths 6, 3 and 4 in 10 cells exceed it by 3, so the last shrinks to 1.
    for (std::size_t i = constraints.size(); i-- > 0 && excess > 0;) {
      const std::uint64_t cut = std::min(sizes[i], excess);
      sizes[i] -= cut;
      excess -= cut;
    }
  } else {
    const std::uint64_t unused = share_leftover(constraints, sizes, total - used);
    // Centring shows only when no segment has weight, since otherwise nothing is unused.
    if (flex == Flex::Center) start_gap = unused / 2;
  }

  std::vector<Rect> out;
  out.reserve(constraints.size());
  std::uint64_t at = start_gap;
  for (const std::uint64_t size : sizes) {
    // The gap and sizes together never exceed `total`, itself a 16-bit value, so these casts lose
    // nothing.
    const auto offset = static_cast<std::uint16_t>(at);
    const auto length = static_cast<std::uint16_t>(size);
    out.push_back(vertical ? Rect{area.x, saturating_add(area.y, offset), area.width, length}
                           : Rect{saturating_add(area.x, offset), area.y, length, area.height});
    at += size;
  }
  return out;
}

}  // namespace tolvar::tui::toolkit
