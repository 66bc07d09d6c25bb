#pragma once

// Which rows of the chat area show, frame after frame. The row list is capped
// by cutting its oldest rows; a view scrolled up stays on the same content
// while rows arrive at the bottom, rows are cut at the front or the activity
// rows come and go; a view at the bottom follows it.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tolvar::tui::render {

// The most rows the chat area keeps per frame.
inline constexpr std::size_t kMaxRenderRows = 8000;

// What the previous draw left behind.
struct ScrollMemory {
  std::size_t offset = 0;      // rows between the last shown row and the end; 0 follows the bottom
  std::size_t anchor_max = 0;  // the largest first-shown-row index
  std::size_t front_cut = 0;   // rows cut from the front
  std::size_t row_count = 0;   // rows kept
};

struct ScrollPlan {
  std::size_t cut = 0;         // oldest rows dropped this frame
  std::size_t rows = 0;        // rows kept (R)
  std::size_t shown = 0;       // rows shown (V); one row less than the height when a marker is needed
  std::size_t max_first = 0;   // the largest first-shown-row index (M)
  std::size_t offset = 0;      // the anchored offset (O)
  std::size_t first = 0;       // the first shown row (T)
  bool marker = false;         // R > V: a scroll marker takes the top row
  bool repaint = false;        // the rows shifted under the terminal's picture
  ScrollMemory memory() const { return {offset, max_first, cut, rows}; }
};

// The plan for `total_rows` rows (before the cap) in an area `height` rows
// high, after the draw that left `previous`.
ScrollPlan plan_scroll(const ScrollMemory& previous, std::size_t total_rows, std::size_t height);

// A row index of the previous draw in this draw's row list; none when the
// row was cut.
std::optional<std::size_t> map_previous_row(std::size_t row, std::size_t previous_cut, std::size_t cut);

}  // namespace tolvar::tui::render
