#include "tui/render/screen.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "tui/app/transcript.hpp"
#include "tui/loop/redraw_policy.hpp"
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

std::string_view role_prefix(ChatRole role) {
  switch (role) {
    case ChatRole::You: return "› ";
    case ChatRole::Gate: return "GATE: ";
    case ChatRole::Error: return "! ";
    case ChatRole::System: return "· ";
    case ChatRole::Tolvar:
    case ChatRole::Host: break;
  }
  return "";
}

Text transcript_text(const App& app) {
  Text text;
  for (const ChatMessage& entry : app.transcript) {
    const std::string body = tool_badge(entry);
    if (text::trim(body).empty()) continue;
    if (!text.lines.empty()) text.lines.emplace_back("");
    Text lines = Text::raw(std::string(role_prefix(entry.role)) + std::string(text::trim_end(body)));
    for (Line& line : lines.lines) text.lines.push_back(std::move(line));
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

  Paragraph chat = paragraph(transcript_text(app), true);
  const std::size_t chat_rows = chat.row_count(rows[0].width);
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
