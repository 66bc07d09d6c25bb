#include "tui/render/chat_area.hpp"

#include <algorithm>

#include "i18n/lang.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/row_wrap.hpp"
#include "tui/render/transcript_entry.hpp"
#include "tui/session/terminal_session.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Paragraph;
using toolkit::Rect;
using toolkit::Text;

// Markdown tables get the transcript's width less a margin, never below 20.
std::size_t markdown_width(std::uint16_t area_width) {
  return std::max<std::size_t>(20, area_width > 4 ? area_width - 4U : 0U);
}

// Every entry laid out as display rows of `width` columns, one blank row
// between entries.
Text transcript_rows(App& app, std::uint16_t width) {
  const std::size_t wrap_width = std::max<std::size_t>(1, width);
  const EntryContext context{
      .theme = Theme{light_background()},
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
    const std::vector<IndentedLine> lines = render_entry(app.transcript[index], index, context);
    if (lines.empty()) continue;
    if (!text.lines.empty()) text.lines.emplace_back("");
    for (Spans& row : wrap_indented_lines(lines, wrap_width).rows) text.lines.emplace_back(std::move(row));
  }
  return text;
}

}  // namespace

void draw_chat_area(toolkit::Frame& frame, Rect area, App& app) {
  // The rows are already wrapped to the area's width.
  Paragraph chat;
  chat.text = transcript_rows(app, area.width);
  const std::size_t chat_rows = chat.text.lines.size();
  chat.scroll = static_cast<std::uint16_t>(
      std::min<std::size_t>(chat_rows > area.height ? chat_rows - area.height : 0, 65535));
  frame.render(chat, area);
}

}  // namespace tolvar::tui::render
