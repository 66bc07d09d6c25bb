#include "tui/render/screen.hpp"

#include <algorithm>
#include <string>

#include "tui/render/chat_area.hpp"
#include "tui/render/input_status.hpp"
#include "tui/toolkit/cell_text.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui {

namespace {

using toolkit::Constraint;
using toolkit::Line;
using toolkit::Paragraph;
using toolkit::Rect;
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
  Paragraph input = paragraph(Text::raw(std::string(kPrompt) + app.input), true);
  const std::uint16_t input_rows =
      static_cast<std::uint16_t>(std::clamp<std::size_t>(input.row_count(inner.width), 1, 6));
  const auto rows = toolkit::split_vertical(inner, {Constraint::min(1), Constraint::length(input_rows + 1)});
  render::draw_chat_area(frame, rows[0], app);
  render::draw_input_and_status(frame, rows[1], app);
}

}  // namespace tolvar::tui
