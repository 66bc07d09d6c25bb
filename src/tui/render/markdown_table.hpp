#pragma once

// Laying a Markdown table out by display width: aligned, padded columns with
// a rule under the header; columns that shrink in proportion (cells cut with
// "…") when the table is wider than the room; and, for a cramped table of
// three or more columns, one record per body row instead of a grid.

#include <cstdint>
#include <vector>

#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"

namespace tolvar::tui::render {

enum class ColumnAlign : std::uint8_t { None, Left, Center, Right };

struct MarkdownTable {
  std::vector<ColumnAlign> alignments;
  std::vector<std::vector<Spans>> rows;  // header row first; a row is a list of cells
};

// The lines of `table` inside `list_depth` open lists, with `render_width`
// columns of room (0: unknown, never shrink).
std::vector<Spans> table_lines(const MarkdownTable& table, std::size_t list_depth, std::size_t render_width, Theme theme);

// `spans` cut to at most `limit` columns, ending in a muted "…" when cut;
// nothing for a limit of 0.
Spans truncate_spans(const Spans& spans, std::size_t limit, Theme theme);

}  // namespace tolvar::tui::render
