/*
 * Draws the prompt, the wrapped input and the status row in one pass over App, and writes the
 * resulting geometry back into App. The prompt is chosen first, because its inset fixes the wrap
 * width, and that width decides the rows, the cursor's place and the first visible row. Text,
 * selection and screen cursor all shift by the same inset and scroll by the same first row, so a
 * change to one of these values must reach all three.
 */
#include "tui/render/input_status.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/recent_file.hpp"
#include "tui/render/status_row.hpp"
#include "tui/render/text_highlight.hpp"
#include "tui/render/text_measure.hpp"
#include "tui/render/theme_style.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Constraint;
using toolkit::Rect;
using toolkit::Span;

struct Prompt {
  std::string_view tag;
  Role tag_role;
  std::uint16_t inset;  // the tag's width and one space
  Role rule_role;
};

// An open gate outranks a live run, and a delivered or aborted run falls back to the idle tag.
// Each inset is written by hand and must match its tag: "[gate]" has 6 cells plus one space, so 7.
Prompt prompt(const App& app) {
  if (app.active_gate != UiGate::None) return {"[gate]", Role::Warning, 7, Role::Warning};
  if (app.run_live && !app.delivered && !app.aborted) return {"[run]", Role::AccentBright, 6, Role::Faint};
  return {">_", Role::AccentBright, 3, Role::Faint};
}

// The cursor is a byte offset, while the wrapping counts characters. It is first clamped to the
// input's size and then moved back to a character boundary, so with the cursor at 3 in "aé" (3
// bytes) the result is 2.
std::size_t cursor_chars(const App& app) {
  const std::size_t end = text::floor_char_boundary(app.input, std::min(app.cursor, app.input.size()));
  return text::char_count(std::string_view(app.input).substr(0, end));
}

// Clamps before narrowing, since a plain cast would wrap: 65536 would become 0 instead of 65535.
std::uint16_t saturated(std::uint64_t value) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 65535)); }

// Gives one line for each wrapped row, not just the visible ones, as the caller scrolls the
// finished paragraph. Later rows are padded with spaces as wide as the tag, so the text keeps one
// left edge.
std::vector<Spans> box_lines(App& app, const Prompt& tag, const std::vector<std::string>& rows, Theme theme) {
  const toolkit::Style tag_style = toolkit::fg(theme[tag.tag_role]);
  if (app.input.empty()) {
    return {{Span(std::string(tag.tag), tag_style), Span("  "), Span(input_placeholder(app), toolkit::fg(theme[Role::Muted]))}};
  }
  const toolkit::Style text_style = toolkit::fg(theme[Role::Text]);
  std::vector<Spans> lines;
  for (const std::string& row : rows) {
    if (lines.empty()) {
      lines.push_back({Span(std::string(tag.tag), tag_style), Span(" "), Span(row, text_style)});
    } else {
      lines.push_back({Span(std::string(tag.inset, ' ')), Span(row, text_style)});
    }
  }
  return lines;
}

// Works on the unscrolled lines, so the selection's rows count from the first wrapped row. The
// placeholder is not selectable, hence the early return on empty input.
void paint_input_selection(std::vector<Spans>& lines, const App& app, std::uint16_t inset, Theme theme) {
  if (app.input.empty() || !app.input_selection) return;
  ContentPos start = app.input_selection->anchor;
  ContentPos end = app.input_selection->cursor;
  if (start == end) return;
  if (end < start) std::swap(start, end);
  // Moves a text column past the prompt. The comparison is made before adding, so a column near
  // kLineEnd stays at kLineEnd and does not overflow.
  const auto shifted = [&](std::uint64_t at) { return at > kLineEnd - inset ? kLineEnd : static_cast<std::size_t>(at) + inset; };
  highlight_selection(lines, LineRange{start.row, shifted(start.col), end.row, shifted(end.col)}, highlight_mark(theme, Role::SelectionBg));
}

}  // namespace

std::uint16_t input_prompt_width(const App& app) { return prompt(app).inset; }

// The order of the tests is the priority: a gate hides everything, and work still in flight is
// reported even after a delivered or aborted run. An example is asked for only when none of these
// states holds.
std::string input_placeholder(App& app) {
  std::string_view key;
  if (app.active_gate != UiGate::None) key = "input.gate";
  else if (app.agentic_in_flight || app.tool_running) key = "input.running";
  else if (app.delivered) key = "input.finished";
  else if (app.aborted) key = "input.aborted";
  else if (app.run_live) key = "input.running";
  else if (std::optional<std::string> example = example_placeholder(app)) return std::move(*example);
  else key = "input.idle";
  return std::string(i18n::t_in(app.lang, key));
}

void draw_input_and_status(toolkit::Frame& frame, Rect area, App& app) {
  const Theme theme = current_theme();
  const Prompt tag = prompt(app);
  // The subtraction is done in int and may go negative: an area 5 wide with inset 7 gives -2,
  // which becomes a width of 1.
  const std::uint16_t width = saturated(std::max<int>(1, area.width - tag.inset));
  app.composer_width = width;

  std::vector<std::string> rows = wrap_lines(app.input, width);
  const std::size_t total = std::max<std::size_t>(rows.size(), 1);
  const std::size_t shown = std::min<std::size_t>(total, kInputMaxRows);
  const WrappedPos cursor = wrapped_cursor_pos(app.input, cursor_chars(app), width);
  // The last rows up to the cursor's: the cursor's row is always in view.
  const std::size_t by_cursor = cursor.row + 1U > shown ? cursor.row + 1U - shown : 0;
  // With 10 rows, 6 shown and the cursor on row 7, by_cursor is 2 and rows 2 to 7 are visible. The
  // bound total - shown keeps the view from running past the last row.
  const std::size_t first = std::min(total - shown, by_cursor);

  // The extra row holds the box's bottom rule; input_area below leaves it out.
  const auto parts = toolkit::split_vertical(
      area, {Constraint::length(saturated(shown + 1)), Constraint::length(1)});
  const Rect box = parts[0];
  app.input_area = Rect{box.x, box.y, box.width, saturated(shown)};
  app.input_row_inset = tag.inset;
  app.input_first_row = saturated(first);

  std::vector<Spans> lines = box_lines(app, tag, rows, theme);
  paint_input_selection(lines, app, tag.inset, theme);
  // Moved only now, because box_lines still reads the rows.
  app.input_rows = std::move(rows);

  toolkit::Paragraph paragraph;
  for (Spans& line : lines) paragraph.text.lines.emplace_back(std::move(line));
  paragraph.scroll = saturated(first);
  toolkit::Block block;
  block.borders = toolkit::Borders::bottom();
  block.border_style = toolkit::fg(theme[tag.rule_role]);
  paragraph.block = block;
  frame.render(paragraph, box);

  const Rect status_row = parts[1];
  meta_row(frame, status_row, status_parts(app, status_row.width), status_text(app, std::chrono::steady_clock::now()));

  if (!app.page && !app.help_open) {
    // The layout puts a cursor at most one cell past the row (on a space
    // hanging there, or after a full row); the clamp only guards the box.
    const std::uint16_t column = std::min(cursor.column, width);
    const std::uint16_t x = toolkit::saturating_add(toolkit::saturating_add(box.x, tag.inset), column);
    // The cursor's row is counted in the whole text, so the scrolled-off rows are taken away: row
    // 7 with first 2 lands 5 rows below the box's top.
    const std::uint16_t y = toolkit::saturating_add(box.y, cursor.row > first ? cursor.row - first : 0);
    frame.set_cursor({x, y});
  }
}

}  // namespace tolvar::tui::render
