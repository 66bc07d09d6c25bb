/*
 * Checks the rectangle arithmetic and the layout splitter against tables of worked results. The
 * rectangle tests cover saturation and overlap. The splitting test runs one table along both axes:
 * it first compares the segment sizes, then walks the rectangles from the start of the area to see
 * that they join up. Sizes are compared as plain numbers, so a single list of expected values
 * serves columns and rows alike.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tui/toolkit/geometry.hpp"
#include "tui/toolkit/layout.hpp"

namespace tolvar::tui::toolkit {
namespace {

using C = Constraint;

// Coordinates are 16-bit, so an edge past 65535 is held there and a size below 0 becomes 0. With a
// horizontal margin of 2 on a width of 3, 3 - 4 gives width 0.
TEST(ToolkitRect, ArithmeticSaturatesAtBothEnds) {
  struct Case {
    Rect rect;
    Margin margin;
    std::uint16_t right, bottom;
    Rect inner;
  };
  const Case cases[] = {
      {{0, 0, 10, 5}, {1, 1}, 10, 5, {1, 1, 8, 3}},
      // Margins larger than the rectangle leave nothing, never a wrapped width.
      {{0, 0, 3, 1}, {2, 1}, 3, 1, {2, 1, 0, 0}},
      // Near the end of the coordinate space the edges stop at 65535.
      {{65530, 65534, 10, 10}, {0, 0}, 65535, 65535, {65530, 65534, 10, 10}},
      {{65535, 0, 1, 1}, {1, 0}, 65535, 1, {65535, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rect.right(), c.right);
    EXPECT_EQ(c.rect.bottom(), c.bottom);
    EXPECT_EQ(c.rect.inner(c.margin), c.inner);
  }
  // x is 5 - 10, held at 0, and y is 5 + 70000, held at 65535; the size does not shrink.
  EXPECT_EQ((Rect{5, 5, 2, 2}.offset(-10, 70000)), (Rect{0, 65535, 2, 2}));
  EXPECT_EQ((Rect{0, 0, 4, 4}.row(3)), (Rect{0, 3, 4, 1}));
  // Rows count from 0, so a height of 4 ends at row 3.
  EXPECT_TRUE((Rect{0, 0, 4, 4}.row(4)).empty());
}

TEST(ToolkitRect, IntersectionIsTheCommonPartOrEmpty) {
  // The overlap runs from column 5 to 10 and from row 6 to 10, hence 5 by 4.
  EXPECT_EQ((Rect{0, 0, 10, 10}.intersection(Rect{5, 6, 10, 10})), (Rect{5, 6, 5, 4}));
  // right() is exclusive, so rectangles that merely touch at column 5 share no cell.
  EXPECT_TRUE((Rect{0, 0, 5, 5}.intersection(Rect{5, 0, 5, 5})).empty());
  EXPECT_TRUE((Rect{0, 0, 5, 5}.intersection(Rect{20, 20, 1, 1})).empty());
  EXPECT_FALSE((Rect{0, 0, 5, 5}.intersects(Rect{7, 7, 1, 1})));
}

std::vector<std::uint16_t> lengths(const std::vector<Rect>& rects, Direction direction) {
  std::vector<std::uint16_t> out;
  for (const Rect& r : rects) out.push_back(direction == Direction::Vertical ? r.height : r.width);
  return out;
}

// In the "start screen" row the fixed parts take 18 and the minimums 3 of 24; the 3 left over are
// shared 2 and 1, giving 4 and 2.
TEST(ToolkitLayout, SplitsServeFixedPartsThenShareTheRest) {
  struct Case {
    const char* name;
    std::uint16_t total;
    std::vector<Constraint> constraints;
    Flex flex;
    std::vector<std::uint16_t> sizes;
    // Space before the first segment; centring 4 in 10 leaves (10 - 4) / 2 = 3.
    std::uint16_t first_offset;
  };
  const std::vector<Case> cases = {
      {"side margins", 80, {C::length(2), C::min(1), C::length(2)}, Flex::Start, {2, 76, 2}, 0},
      {"chat rows", 30, {C::length(1), C::min(1), C::length(4), C::length(1), C::length(3)}, Flex::Start,
       {1, 21, 4, 1, 3}, 0},
      // Two minimums share the leftover, the earlier one takes the odd row.
      {"start screen", 24,
       {C::min(2), C::length(4), C::length(1), C::length(1), C::length(9), C::length(1), C::length(2), C::min(1)},
       Flex::Start, {4, 4, 1, 1, 9, 1, 2, 2}, 0},
      // One row too many asked: the last segment gives it up.
      {"over-full", 20,
       {C::min(2), C::length(4), C::length(1), C::length(1), C::length(9), C::length(1), C::length(2), C::min(1)},
       Flex::Start, {2, 4, 1, 1, 9, 1, 2, 0}, 0},
      {"far over-full", 3, {C::length(2), C::length(2), C::length(2)}, Flex::Start, {2, 1, 0}, 0},
      {"packed from the start", 10, {C::length(3), C::length(2)}, Flex::Start, {3, 2}, 0},
      {"centred", 10, {C::length(4)}, Flex::Center, {4}, 3},
      {"percentage centred", 40, {C::percentage(88)}, Flex::Center, {35}, 2},
      {"percentage rounds down", 25, {C::percentage(50), C::percentage(50)}, Flex::Start, {12, 12}, 0},
      {"fills by weight", 10, {C::length(1), C::fill(1), C::fill(2)}, Flex::Start, {1, 3, 6}, 0},
      {"zero area", 0, {C::length(1), C::min(1)}, Flex::Start, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    for (const Direction direction : {Direction::Vertical, Direction::Horizontal}) {
      // The origin differs per axis and is not zero, so a split that forgot the origin or swapped
      // the axes would fail.
      const Rect area = direction == Direction::Vertical ? Rect{3, 5, 7, c.total} : Rect{3, 5, c.total, 7};
      const std::vector<Rect> rects = split(area, direction, c.constraints, c.flex);
      EXPECT_EQ(lengths(rects, direction), c.sizes) << c.name;
      ASSERT_EQ(rects.size(), c.constraints.size()) << c.name;
      // Segments follow each other without gaps, span the area across, and
      // never reach past it.
      std::uint16_t at = direction == Direction::Vertical ? area.y : area.x;
      at = static_cast<std::uint16_t>(at + c.first_offset);
      for (const Rect& r : rects) {
        if (direction == Direction::Vertical) {
          EXPECT_EQ(r.y, at) << c.name;
          EXPECT_EQ(r.x, area.x);
          EXPECT_EQ(r.width, area.width);
          // The next segment must start where this one ends; a segment of size 0 leaves the
          // position alone.
          at = r.bottom();
        } else {
          EXPECT_EQ(r.x, at) << c.name;
          EXPECT_EQ(r.height, area.height);
          at = r.right();
        }
      }
      EXPECT_LE(at, direction == Direction::Vertical ? area.bottom() : area.right()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tolvar::tui::toolkit
