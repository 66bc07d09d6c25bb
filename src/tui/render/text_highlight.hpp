#pragma once

// Background highlights laid over styled lines: the mouse selection and the
// transcript search matches. Characters are counted over the whole line,
// across its spans.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

inline constexpr std::size_t kLineEnd = std::numeric_limits<std::size_t>::max();

// `line` with the characters from `start` up to (not including) `end` on
// `background`; every other character keeps its span's own style. `kLineEnd`
// stands for the end of the line. Empty spans are dropped.
Spans highlight_line_range(const Spans& line, std::size_t start, std::size_t end, toolkit::Color background);
// The same with any style laid over the marked characters.
Spans highlight_line_range(const Spans& line, std::size_t start, std::size_t end, const toolkit::Style& mark);

// A range over lines: from (start line, start character) up to (end line,
// end character), the end character excluded; start comes first.
struct LineRange {
  std::size_t start_line = 0;
  std::size_t start_char = 0;
  std::size_t end_line = 0;
  std::size_t end_char = 0;
};

// Highlights `range` in `lines`: the rest of the start line, every line in
// between and the start of the end line (one stretch when both ends share a
// line). Lines past the end of `lines` are skipped.
void highlight_selection(std::vector<Spans>& lines, const LineRange& range, toolkit::Color background);
void highlight_selection(std::vector<Spans>& lines, const LineRange& range, const toolkit::Style& mark);

}  // namespace tolvar::tui::render
