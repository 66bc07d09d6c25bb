/*
 * Turns a parsed table into styled lines, measuring in display columns rather than bytes or
 * characters. table_lines finds each column's widest cell, lets shrink narrow the columns to the
 * room, and then picks grid_lines or record_lines. Both cut cells through truncate_spans, which is
 * also open to other callers. Rows may be ragged: a missing cell is read through cell_at as an
 * empty one.
 */
#include "tui/render/markdown_table.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "core/text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Span;

constexpr std::string_view kSeparator = "  │  ";
constexpr std::string_view kJunction = "──┼──";
// Must stay equal to the display width of both kSeparator and kJunction, or the rule's crossings
// drift away from the bars and shrink miscounts the room.
constexpr std::size_t kSeparatorWidth = 5;
constexpr std::size_t kMinColumn = 4;

std::size_t spans_width(const Spans& spans) {
  std::size_t width = 0;
  for (const Span& span : spans) width += toolkit::display_width(span.content);
  return width;
}

const Spans& cell_at(const std::vector<Spans>& row, std::size_t column) {
  // Static because a reference to it is returned; a local would be gone by the time the caller
  // reads it.
  static const Spans kEmpty;
  return column < row.size() ? row[column] : kEmpty;
}

std::string repeat_unit(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// The columns narrowed to fit `render_width`; false when the table fits.
bool shrink(std::vector<std::size_t>& widths, std::size_t list_depth, std::size_t render_width) {
  const std::size_t n = widths.size();
  // Columns not available to cells: the indent (2 * list_depth + 1) plus a separator between
  // neighbours (5 * (n - 1)). Two columns at depth 0 give 6. The subtraction cannot wrap since
  // table_lines returns early for n == 0.
  const std::size_t chrome = kSeparatorWidth * n + 2 * list_depth - 4;
  const std::size_t natural = std::accumulate(widths.begin(), widths.end(), std::size_t{0}) + chrome;
  if (render_width == 0 || render_width >= natural) return false;
  std::size_t budget = render_width > chrome ? render_width - chrome : 0;
  // The floor of 4 columns per cell wins over the room, so a very narrow render_width still gets a
  // table wider than itself.
  budget = std::max(budget, kMinColumn * n);
  const std::size_t total = std::max<std::size_t>(1, std::accumulate(widths.begin(), widths.end(), std::size_t{0}));
  // Shares the budget in proportion, rounding down. Widths 40 and 2 with render_width 26 have a
  // budget of 20: 40 * 20 / 42 gives 19, and the 2 is raised to 4.
  for (std::size_t& w : widths) w = std::max(kMinColumn, w * budget / total);
  // Raising small columns to the minimum can overshoot the budget, so the widest column pays for
  // it one column at a time, the rightmost on a tie. In the example above 19 + 4 = 23 becomes 16 +
  // 4 = 20.
  while (std::accumulate(widths.begin(), widths.end(), std::size_t{0}) > budget) {
    std::size_t widest = n;
    for (std::size_t c = 0; c < n; ++c) {
      if (widths[c] > kMinColumn && (widest == n || widths[c] >= widths[widest])) widest = c;
    }
    if (widest == n) break;
    --widths[widest];
  }
  return true;
}

std::vector<Spans> grid_lines(const MarkdownTable& table, const std::vector<std::size_t>& widths, bool shrunk,
                              const Span& indent, Theme theme) {
  std::vector<Spans> out;
  const std::size_t n = widths.size();
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    Spans line{indent};
    for (std::size_t c = 0; c < n; ++c) {
      // The cell is a copy, so making header spans bold below leaves the table untouched. Without
      // shrinking no cell exceeds its column and none is cut.
      Spans cell = shrunk ? truncate_spans(cell_at(table.rows[r], c), widths[c], theme) : cell_at(table.rows[r], c);
      const std::size_t width = spans_width(cell);
      const std::size_t pad = widths[c] > width ? widths[c] - width : 0;
      const ColumnAlign align = c < table.alignments.size() ? table.alignments[c] : ColumnAlign::None;
      std::size_t before = 0;
      if (align == ColumnAlign::Right) before = pad;
      if (align == ColumnAlign::Center) before = pad / 2;
      // An odd remainder goes to the right when centring: a pad of 5 gives 2 before and 3 after.
      const std::size_t after = pad - before;
      if (before > 0) line.emplace_back(std::string(before, ' '));
      for (Span& span : cell) {
        if (r == 0) span.style.add_modifier(toolkit::Modifier::bold());
        line.push_back(std::move(span));
      }
      if (after > 0) line.emplace_back(std::string(after, ' '));
      if (c + 1 < n) line.emplace_back(std::string(kSeparator), toolkit::fg(theme[Role::Code]));
    }
    out.push_back(std::move(line));
    if (r == 0) {
      Spans rule{indent};
      for (std::size_t c = 0; c < n; ++c) {
        rule.emplace_back(repeat_unit("─", widths[c]), toolkit::fg(theme[Role::Muted]));
        if (c + 1 < n) rule.emplace_back(std::string(kJunction), toolkit::fg(theme[Role::Muted]));
      }
      out.push_back(std::move(rule));
    }
  }
  return out;
}

// Needs at least one row, as the header cells become the labels; table_lines checks this before
// calling.
std::vector<Spans> record_lines(const MarkdownTable& table, std::size_t n, std::size_t list_depth,
                                std::size_t render_width, const Span& indent, Theme theme) {
  const std::size_t chrome = 2 * list_depth + 3;
  const std::size_t value_width = render_width > chrome ? std::max<std::size_t>(8, render_width - chrome) : 8;
  std::vector<std::string> labels(n);
  for (std::size_t c = 0; c < n; ++c) {
    for (const Span& span : cell_at(table.rows.front(), c)) labels[c] += span.content;
  }
  toolkit::Style label_style = toolkit::fg(theme[Role::Purple]);
  label_style.add_modifier(toolkit::Modifier::bold());
  std::vector<Spans> out;
  for (std::size_t r = 1; r < table.rows.size(); ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      Spans line{indent, Span(labels[c] + ": ", label_style)};
      for (Span& span : truncate_spans(cell_at(table.rows[r], c), value_width, theme)) line.push_back(std::move(span));
      out.push_back(std::move(line));
    }
    out.emplace_back();
  }
  return out;
}

}  // namespace

Spans truncate_spans(const Spans& spans, std::size_t limit, Theme theme) {
  if (limit == 0 || spans.empty()) return {};
  if (spans_width(spans) <= limit) return spans;
  Spans out;
  std::size_t used = 0;
  for (const Span& span : spans) {
    const std::size_t width = toolkit::display_width(span.content);
    // One column of the limit is held back for the "…".
    if (used + width <= limit - 1) {
      out.push_back(span);
      used += width;
      continue;
    }
    std::string kept;
    std::size_t pos = 0;
    const std::string valid = text::is_valid_utf8(span.content) ? span.content : text::decode_utf8_lossy(span.content);
    while (pos < valid.size()) {
      const std::size_t start = pos;
      const char32_t c = text::next_code_point(valid, pos);
      const std::size_t w = static_cast<std::size_t>(toolkit::char_width(c));
      // A wide character that does not fit is dropped whole, so the result can be narrower than
      // the limit: three 2-column characters cut to 4 keep one and the "…", 3 columns. Callers
      // that align must measure again, as grid_lines does.
      if (used + w > limit - 1) break;
      kept.append(valid, start, pos - start);
      used += w;
    }
    if (!kept.empty()) out.emplace_back(std::move(kept), span.style);
    break;
  }
  out.emplace_back("…", toolkit::fg(theme[Role::Muted]));
  return out;
}

std::vector<Spans> table_lines(const MarkdownTable& table, std::size_t list_depth, std::size_t render_width, Theme theme) {
  std::size_t n = table.alignments.size();
  for (const auto& row : table.rows) n = std::max(n, row.size());
  if (n == 0) return {};
  std::vector<std::size_t> widths(n, 0);
  for (const auto& row : table.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], spans_width(row[c]));
  }
  const Span indent(std::string(2 * list_depth + 1, ' '));
  const bool shrunk = shrink(widths, list_depth, render_width);
  // Records need a table that had to shrink, three or more columns and under 12 columns of room
  // for each: with three columns, 35 gives records and 36 a grid.
  if (shrunk && n >= 3 && render_width < 12 * n && !table.rows.empty()) {
    return record_lines(table, n, list_depth, render_width, indent, theme);
  }
  return grid_lines(table, widths, shrunk, indent, theme);
}

}  // namespace tolvar::tui::render
