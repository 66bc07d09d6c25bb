#include "tui/render/screen.hpp"

#include <algorithm>
#include <string>

#include "i18n/lang.hpp"
#include "tui/loop/redraw_policy.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"
#include "tui/render/transcript_entry.hpp"
#include "tui/session/terminal_session.hpp"
#include "tui/toolkit/cell_text.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui {

namespace {

using toolkit::Constraint;
using toolkit::Line;
using toolkit::Paragraph;
using toolkit::Rect;
using toolkit::Span;
using toolkit::Style;
using toolkit::Text;

constexpr std::uint16_t kMinWidth = 40;
constexpr std::uint16_t kMinHeight = 10;
constexpr std::string_view kPrompt = "› ";

Paragraph paragraph(Text text, bool wrap) {
  Paragraph out;
  out.text = std::move(text);
  if (wrap) out.wrap = toolkit::Wrap{};
  return out;
}

Style muted() { return Style{}.foreground(toolkit::Color::rgb(0x8a, 0x8f, 0x98)); }

// Markdown tables get the transcript's width less a margin, never below 20.
std::size_t markdown_width(std::uint16_t area_width) {
  return std::max<std::size_t>(20, area_width > 4 ? area_width - 4U : 0U);
}

// Every entry laid out as display rows of `width` columns, one blank row
// between entries.
Text transcript_rows(App& app, std::uint16_t width) {
  const std::size_t wrap_width = std::max<std::size_t>(1, width);
  const render::EntryContext context{
      .theme = render::Theme{light_background()},
      .locale = app.lang,
      .ui_lang = i18n::current_lang(),
      .expand_all = app.expand_all,
      .streaming = app.text_streaming,
      .animations_enabled = app.animations_enabled,
      .spinner_tick = app.tick,
      .transcript_len = app.transcript.size(),
      .wrap_width = wrap_width,
      .render_width = markdown_width(width),
      .stream_cache = &app.stream_render_cache,
  };
  Text text;
  for (std::size_t index = 0; index < app.transcript.size(); ++index) {
    const std::vector<render::IndentedLine> lines = render::render_entry(app.transcript[index], index, context);
    if (lines.empty()) continue;
    if (!text.lines.empty()) text.lines.emplace_back("");
    for (render::Spans& row : render::wrap_indented_lines(lines, wrap_width).rows) text.lines.emplace_back(std::move(row));
  }
  return text;
}

void draw_too_small(toolkit::Frame& frame) {
  const Rect area = frame.area();
  const std::string now = std::to_string(area.width) + "×" + std::to_string(area.height);
  Paragraph notice = paragraph(Text({Line("Terminal too small"), Line("now " + now, muted())}), true);
  notice.wrap = toolkit::Wrap{.trim = true};
  notice.alignment = toolkit::Alignment::Center;
  frame.render(notice, area);
}

}  // namespace

void draw_frame(toolkit::Frame& frame, App& app) {
  const Rect area = frame.area();
  if (area.width < kMinWidth || area.height < kMinHeight) {
    draw_too_small(frame);
    frame.hide_cursor();
    return;
  }
  const Rect inner = area.inner(toolkit::Margin{.horizontal = 2, .vertical = 0});
  app.composer_width = static_cast<std::uint16_t>(std::max<int>(1, inner.width - static_cast<int>(toolkit::display_width(kPrompt))));
  Paragraph input = paragraph(Text::raw(std::string(kPrompt) + app.input), true);
  const std::uint16_t input_rows =
      static_cast<std::uint16_t>(std::clamp<std::size_t>(input.row_count(inner.width), 1, 6));
  const auto rows = toolkit::split_vertical(
      inner, {Constraint::min(1), Constraint::length(1), Constraint::length(input_rows)});

  // The rows are already wrapped to the area's width.
  Paragraph chat = paragraph(transcript_rows(app, rows[0].width), false);
  const std::size_t chat_rows = chat.text.lines.size();
  chat.scroll = static_cast<std::uint16_t>(std::min<std::size_t>(
      chat_rows > rows[0].height ? chat_rows - rows[0].height : 0, 65535));
  frame.render(chat, rows[0]);

  frame.render(paragraph(Text({Line(app.status_line, muted())}), false), rows[1]);

  const std::size_t total_input_rows = input.row_count(inner.width);
  input.scroll = static_cast<std::uint16_t>(total_input_rows > input_rows ? total_input_rows - input_rows : 0);
  frame.render(input, rows[2]);

  // The cursor after the last character typed.
  const Line last = Text::raw(std::string(kPrompt) + app.input).lines.back();
  const std::size_t column = last.width() % std::max<std::uint16_t>(inner.width, 1);
  frame.set_cursor(toolkit::Position{static_cast<std::uint16_t>(rows[2].x + column),
                                     static_cast<std::uint16_t>(rows[2].y + rows[2].height - 1)});
}

}  // namespace tolvar::tui
