#pragma once

// Splitting a rectangle into rows or columns by a list of constraints.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "tui/toolkit/geometry.hpp"

namespace tolvar::tui::toolkit {

enum class Direction : std::uint8_t { Horizontal, Vertical };

// How the segments sit in the rectangle when they do not fill it: packed
// from the top (or left), with the rest left over at the end, or centred.
enum class Flex : std::uint8_t { Start, Center };

class Constraint {
 public:
  enum class Kind : std::uint8_t { Length, Min, Percentage, Fill };

  // Exactly `cells`.
  static constexpr Constraint length(std::uint16_t cells) noexcept { return Constraint(Kind::Length, cells); }
  // At least `cells`, and a share of what is left over.
  static constexpr Constraint min(std::uint16_t cells) noexcept { return Constraint(Kind::Min, cells); }
  // `percent` of the rectangle, rounded down (above 100 counts as 100), so
  // percentages that add up to 100 never ask for more than the rectangle.
  static constexpr Constraint percentage(std::uint16_t percent) noexcept {
    return Constraint(Kind::Percentage, percent > 100 ? 100 : percent);
  }
  // What is left over, shared among the fills by `weight` (and with the
  // minimums, which weigh 1).
  static constexpr Constraint fill(std::uint16_t weight = 1) noexcept { return Constraint(Kind::Fill, weight); }

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr std::uint16_t value() const noexcept { return value_; }

 private:
  constexpr Constraint(Kind kind, std::uint16_t value) noexcept : kind_(kind), value_(value) {}
  Kind kind_;
  std::uint16_t value_;
};

// One rectangle per constraint, in order, side by side in `direction`, each
// spanning the whole of `area` across. Lengths, minimums and percentages are
// served first; what remains goes to the minimums and fills by weight (the
// earlier ones take the odd cells). When the fixed parts ask for more than
// the area holds, the segments give up cells from the last one backwards.
std::vector<Rect> split(Rect area, Direction direction, std::span<const Constraint> constraints,
                        Flex flex = Flex::Start);

inline std::vector<Rect> split_vertical(Rect area, std::initializer_list<Constraint> constraints,
                                        Flex flex = Flex::Start) {
  return split(area, Direction::Vertical, std::span<const Constraint>(constraints.begin(), constraints.size()), flex);
}
inline std::vector<Rect> split_horizontal(Rect area, std::initializer_list<Constraint> constraints,
                                          Flex flex = Flex::Start) {
  return split(area, Direction::Horizontal, std::span<const Constraint>(constraints.begin(), constraints.size()),
               flex);
}

}  // namespace tolvar::tui::toolkit
