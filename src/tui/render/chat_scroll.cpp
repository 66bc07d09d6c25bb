/*
 * Works out the visible window by pure arithmetic on row counts: cap the list, size the window,
 * then shift the old offset by what changed since the ScrollMemory of the last draw.
 */
#include "tui/render/chat_scroll.hpp"

#include <algorithm>

namespace tolvar::tui::render {

namespace {

std::size_t minus(std::size_t a, std::size_t b) noexcept { return a > b ? a - b : 0; }

}  // namespace

ScrollPlan plan_scroll(const ScrollMemory& previous, std::size_t total_rows, std::size_t height) {
  ScrollPlan plan;
  plan.cut = minus(total_rows, kMaxRenderRows);
  plan.rows = total_rows - plan.cut;
  // Steady growth at the bottom leaves the terminal's picture valid; a list
  // that shrank, or the first cut (every row moved up), does not.
  plan.repaint = plan.rows < previous.row_count || (previous.front_cut == 0 && plan.cut > 0);

  // With 100 rows and height 20, 19 rows show and max_first is 81.
  plan.shown = plan.rows <= height ? height : std::max<std::size_t>(1, minus(height, 1));
  plan.max_first = minus(plan.rows, plan.shown);
  plan.marker = plan.rows > plan.shown;

  std::size_t offset = previous.offset;
  if (offset > 0) {
    // At the cap max_first stands still, so growth shows only in the cut: 5 more rows cut turn
    // offset 10 into 15.
    const std::size_t grown = minus(plan.max_first, previous.anchor_max) + minus(plan.cut, previous.front_cut);
    if (grown > 0) {
      offset = std::min(plan.max_first, offset + grown);
    } else if (plan.max_first < previous.anchor_max) {
      offset = minus(offset, previous.anchor_max - plan.max_first);
    }
  }
  plan.offset = offset;
  // Clamped only here; the stored offset may exceed max_first.
  plan.first = plan.max_first - std::min(offset, plan.max_first);
  return plan;
}

std::optional<std::size_t> map_previous_row(std::size_t row, std::size_t previous_cut, std::size_t cut) {
  if (cut >= previous_cut) {
    const std::size_t shift = cut - previous_cut;
    if (row < shift) return std::nullopt;
    return row - shift;
  }
  return row + (previous_cut - cut);
}

}  // namespace tolvar::tui::render
