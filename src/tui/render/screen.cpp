/*
 * Draws the base screen that the setup state selects and then lays at most one overlay on it. For
 * the chat screen the heights are settled before anything is drawn: the input region first, then
 * the panels from what it leaves, and the chat area takes the rest. Regions are painted from the
 * title down, with the search prompt or popup last because a popup covers cells drawn earlier.
 */
#include "tui/render/screen.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/render/chat_area.hpp"
#include "tui/render/input_status.hpp"
#include "tui/render/overlays.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/panels.hpp"
#include "tui/render/search_popups.hpp"
#include "tui/render/start_screen.hpp"
#include "tui/render/text_measure.hpp"
#include "tui/render/theme_style.hpp"
#include "tui/render/title_bar.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui {

namespace render {

namespace {

using toolkit::Constraint;
using toolkit::Line;
using toolkit::Paragraph;
using toolkit::Rect;
using toolkit::Span;
using toolkit::Text;

constexpr std::uint16_t kChatMinWidth = 40;
constexpr std::uint16_t kChatMinHeight = 10;
constexpr std::uint16_t kStartMinWidth = 40;
constexpr std::uint16_t kStartMinHeight = 12;
constexpr std::uint16_t kSideMargin = 2;
constexpr std::uint16_t kPanelMaxRows = 12;
constexpr std::uint16_t kInputRegionMaxRows = 8;

// The rule on top, then the lines that fit; when they do not all fit, the
// last row says how many are hidden.
void draw_panels(toolkit::Frame& frame, Rect area, std::vector<Line> lines, const App& app, const Theme& theme) {
  // One row for the rule and one for text are the least that works; with less, room - 1 below
  // would wrap around.
  if (area.height < 2) return;
  toolkit::Block rule;
  rule.borders = toolkit::Borders::top();
  rule.border_style = toolkit::fg(theme[Role::Border]);
  frame.render(rule, area);
  const std::size_t room = area.height - 1U;
  if (lines.size() > room) {
    // One row is given up for the notice. With height 6 and 8 lines, room is 5, so 4 lines stay
    // and the notice counts 4 hidden.
    const std::size_t kept = room - 1;
    const std::size_t hidden = lines.size() - kept;
    lines.resize(kept);
    lines.emplace_back(
        Span("  … +" + std::to_string(hidden) + " · " + std::string(i18n::t_in(app.lang, "plan.panel.more_hint")),
             toolkit::fg(theme[Role::Muted])));
  }
  Paragraph body;
  body.text = Text(std::move(lines));
  frame.render(body, rule.inner(area));
}

}  // namespace

std::uint16_t input_region_height(const App& app, std::uint16_t width, std::uint16_t height) {
  const std::uint16_t reserve = input_prompt_width(app);
  // Keeps at least one text column when the prompt takes the whole width.
  const auto text_width = static_cast<std::uint16_t>(std::max(width > reserve ? width - reserve : 0, 1));
  const std::uint16_t rows = wrapped_rows(app.input, text_width);
  // Two rows go to the borders: 1 text row gives 3, 5 give 7, and 6 or more give 8. An empty input
  // is as tall as one row.
  std::uint16_t input = rows == 0 ? 3 : rows < 6 ? static_cast<std::uint16_t>(rows + 2) : kInputRegionMaxRows;
  const std::uint16_t limit = height >= 3 ? static_cast<std::uint16_t>(height - 3) : 0;
  input = std::min(input, limit);
  // The result is never below 2, even when the limit is smaller: a height of 4 has limit 1 and
  // still returns 2.
  return input < 3 ? 2 : input;
}

std::uint16_t panel_region_height(std::size_t lines, std::uint16_t input_height, std::uint16_t height) {
  if (lines == 0) return 0;
  // Besides the input, five rows are kept back: the title, the search row and three for the chat
  // area. Height 10 with input 3 leaves 2 for panels; height 24 leaves 16, which the maximum cuts
  // to 12.
  const std::size_t fixed = input_height + 5U;
  const std::size_t room = height > fixed ? height - fixed : 0;
  return static_cast<std::uint16_t>(std::min<std::size_t>({lines + 1, room, kPanelMaxRows}));
}

void draw_too_small(toolkit::Buffer& buffer, Rect area, std::uint16_t min_width, std::uint16_t min_height) {
  buffer.clear(area);
  // No App is passed in, so the language comes from the global setting.
  const i18n::Lang lang = i18n::current_lang();
  const Theme theme = current_theme();
  const toolkit::Style muted = toolkit::fg(theme[Role::Muted]);
  Paragraph notice;
  notice.text = Text({
      Line(std::string(i18n::t_in(lang, "tui.too_small.title")),
           toolkit::fg(theme[Role::Warning]).add_modifier(toolkit::Modifier::bold())),
      Line(i18n::t_args_in(lang, "tui.too_small.resize", {std::to_string(min_width), std::to_string(min_height)}),
           muted),
      Line(i18n::t_args_in(lang, "tui.too_small.now", {std::to_string(area.width), std::to_string(area.height)}),
           muted),
  });
  notice.wrap = toolkit::Wrap{.trim = true};
  notice.alignment = toolkit::Alignment::Center;
  const std::uint16_t block_height = std::min<std::uint16_t>(area.height, 3);
  // Centres the three-row block: height 11 puts 4 rows above it. Below three rows it starts at the
  // top and is cut.
  const std::uint16_t top = area.height >= 3 ? static_cast<std::uint16_t>((area.height - 3) / 2) : 0;
  notice.render(Rect{area.x, toolkit::saturating_add(area.y, top), area.width, block_height}, buffer);
}

void draw_chat_screen(toolkit::Frame& frame, App& app, ViewCache& view) {
  const Rect area = frame.area();
  if (area.width < kChatMinWidth || area.height < kChatMinHeight) {
    draw_too_small(frame.buffer(), area, kChatMinWidth, kChatMinHeight);
    return;
  }
  const Theme theme = current_theme();
  // Element 1 is the middle column between the margins; a 40-column terminal leaves 36.
  const Rect column = toolkit::split_horizontal(
      area, {Constraint::length(kSideMargin), Constraint::min(1), Constraint::length(kSideMargin)})[1];
  const std::uint16_t input_height = input_region_height(app, column.width, column.height);
  // Built once: the line count sets the region's height here, and the same lines are moved into
  // draw_panels below.
  std::vector<Line> panel_lines = plan_panel_lines(app, theme);
  const std::uint16_t panel_height = panel_region_height(panel_lines.size(), input_height, column.height);
  // From top to bottom: title, chat area, panels, search row, input. The chat area is the flexible
  // one, and a panel height of 0 leaves its slot empty, so the indexes below stay the same.
  const auto rows =
      toolkit::split_vertical(column, {Constraint::length(1), Constraint::min(1), Constraint::length(panel_height),
                                       Constraint::length(1), Constraint::length(input_height)});
  Paragraph title;
  title.text = Text({title_bar_line(app, theme, std::chrono::steady_clock::now(), rows[0].width)});
  frame.render(title, rows[0]);
  draw_chat_area(frame, rows[1], app, view);
  if (panel_height != 0) draw_panels(frame, rows[2], std::move(panel_lines), app, theme);
  draw_input_and_status(frame, rows[4], app);
  draw_search_or_popup(frame, rows[3], rows[4], app, theme);
}

std::optional<std::uint32_t> parse_decimal_u32(std::string text) {
  std::string_view digits = text::trim(text);
  // Just one sign is removed, so "++5" fails at the digit check, and a lone "+" is caught as
  // empty.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot overflow, however long the input.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace render

void draw_frame(toolkit::Frame& frame, App& app, render::ViewCache& view) {
  const toolkit::Rect area = frame.area();
  // The chat screen checks its own minimum size; the start screen's is checked here.
  if (app.setup_done) {
    render::draw_chat_screen(frame, app, view);
  } else if (area.width >= render::kStartMinWidth && area.height >= render::kStartMinHeight) {
    render::draw_start_screen(frame, app, render::current_theme());
    frame.hide_cursor();
  } else {
    render::draw_too_small(frame.buffer(), area, render::kStartMinWidth, render::kStartMinHeight);
  }
  // A page takes precedence when help is open too. Overlays are drawn even over the too-small
  // notice.
  if (app.page) {
    render::draw_page_overlay(frame, app, render::current_theme());
  } else if (app.help_open) {
    render::draw_help_overlay(frame, app, render::current_theme());
  }
  // Done after all drawing, so a cursor set by the screen underneath does not show through the
  // overlay.
  if (app.page || app.help_open) frame.hide_cursor();
}

}  // namespace tolvar::tui
