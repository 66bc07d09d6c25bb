#include "tui/render/input_status.hpp"

#include <algorithm>
#include <string>

#include "tui/toolkit/cell_text.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Constraint;
using toolkit::Line;
using toolkit::Paragraph;
using toolkit::Rect;
using toolkit::Style;
using toolkit::Text;

constexpr std::string_view kPrompt = "› ";

Style muted() { return Style{}.foreground(toolkit::Color::rgb(0x8a, 0x8f, 0x98)); }

}  // namespace

void draw_input_and_status(toolkit::Frame& frame, Rect area, App& app) {
  app.composer_width =
      static_cast<std::uint16_t>(std::max<int>(1, area.width - static_cast<int>(toolkit::display_width(kPrompt))));
  Paragraph input;
  input.text = Text::raw(std::string(kPrompt) + app.input);
  input.wrap = toolkit::Wrap{};
  const auto rows = toolkit::split_vertical(area, {Constraint::min(1), Constraint::length(1)});
  const Rect box = rows[0];

  const std::size_t total_input_rows = input.row_count(area.width);
  input.scroll = static_cast<std::uint16_t>(total_input_rows > box.height ? total_input_rows - box.height : 0);
  frame.render(input, box);

  Paragraph status;
  status.text = Text({Line(app.status_line, muted())});
  frame.render(status, rows[1]);

  // The cursor after the last character typed.
  const Line last = Text::raw(std::string(kPrompt) + app.input).lines.back();
  const std::size_t column = last.width() % std::max<std::uint16_t>(area.width, 1);
  frame.set_cursor(toolkit::Position{static_cast<std::uint16_t>(box.x + column),
                                     static_cast<std::uint16_t>(box.y + box.height - 1)});
}

}  // namespace tolvar::tui::render
