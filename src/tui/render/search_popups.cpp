/*
 * Chooses at most one of two search prompts and two completion popups, and draws it from the app's
 * state without changing that state. Both prompts go through draw_prompt_row, which paints a
 * single row. Both popups first ask popup_window for a rectangle and a range of items, build lines
 * for that range alone, and hand them to draw_popup for the frame and title. The selection used
 * for drawing is the clamped one in the window, not the raw index in the app.
 */
#include "tui/render/search_popups.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/catalog.hpp"
#include "tui/completion/completion.hpp"
#include "tui/toolkit/list.hpp"
#include "tui/toolkit/cell_text.hpp"
#include "tui/toolkit/paragraph.hpp"
#include "tui/toolkit/wrap.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Line;
using toolkit::Modifier;
using toolkit::Paragraph;
using toolkit::Rect;
using toolkit::Span;
using toolkit::Style;
using toolkit::Text;

// Counts item rows; the two borders come on top, so a popup is at most 14 rows tall.
constexpr std::size_t kPopupMaxRows = 12;
// Wide enough for a command, its arguments and most descriptions on one row;
// a description that still does not fit ends in an ellipsis (the help
// overlay shows it whole).
constexpr std::uint16_t kPopupMaxWidth = 100;

// Lets a multi-line history entry be shown in a single row. The "\r" of a "\r\n" pair is skipped,
// so the pair gives one space, while a lone "\r" or "\n" gives one each.
std::string one_row(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i] == '\n' || text[i] == '\r' ? ' ' : text[i]);
  }
  return out;
}

// Both prompts: a left line and, over it, a right-aligned one, on the
// surface colour.
void draw_prompt_row(toolkit::Frame& frame, Rect row, std::vector<Span> left, std::string right, const Theme& theme) {
  const Style surface = toolkit::bg(theme[Role::Surface]);
  frame.buffer().set_style(row, surface);
  // Each span's own style is laid over the surface style, so the text keeps the row's background.
  for (Span& span : left) span.style = surface.patch(span.style);
  Paragraph left_line;
  left_line.text = Text({Line(std::move(left))});
  frame.render(left_line, row);
  // Rendered second, so where the two meet a long query is covered and the count stays readable.
  // The space added at the end keeps the text off the row's edge.
  Paragraph right_line;
  right_line.text = Text({Line(Span(std::move(right) + " ", surface.patch(toolkit::fg(theme[Role::Muted]))))});
  right_line.alignment = toolkit::Alignment::Right;
  frame.render(right_line, row);
}

std::string count_text(i18n::Lang lang, std::size_t current, std::size_t matches) {
  // Tested first, since the line below would otherwise report match 1 of 0. `current` counts from
  // zero: current 2 of 7 matches is shown as 3 and 7.
  if (matches == 0) return std::string(i18n::t_in(lang, "tui.search.none"));
  return i18n::t_args_in(lang, "tui.search.count", {std::to_string(current + 1), std::to_string(matches)});
}

void draw_transcript_search(toolkit::Frame& frame, Rect row, const TranscriptSearch& search, const App& app,
                            const Theme& theme) {
  std::vector<Span> left{
      Span(" " + std::string(i18n::t_in(app.lang, "tui.search.prompt")) + " ",
           toolkit::fg(theme[Role::Accent]).add_modifier(Modifier::bold())),
      Span(search.query, toolkit::fg(theme[Role::Text])),
  };
  // Before anything is typed, the key hint is shown instead of a "no matches" text.
  std::string right = search.query.empty() ? std::string(i18n::t_in(app.lang, "tui.hint.search"))
                                           : count_text(app.lang, search.current, search.matches.size());
  draw_prompt_row(frame, row, std::move(left), std::move(right), theme);
}

void draw_history_search(toolkit::Frame& frame, Rect row, const HistorySearch& search, const App& app,
                         const Theme& theme) {
  std::vector<Span> left{
      Span(" " + std::string(i18n::t_in(app.lang, "tui.histsearch.prompt")) + " ",
           toolkit::fg(theme[Role::Accent]).add_modifier(Modifier::bold())),
      Span(search.query, toolkit::fg(theme[Role::Text])),
  };
  // `matches` holds indexes into `entries`, so both steps are checked, in this order. With no
  // match the preview is left out and the prompt is still drawn.
  if (search.current < search.matches.size() && search.matches[search.current] < search.entries.size()) {
    left.emplace_back("  " + one_row(search.entries[search.matches[search.current]]),
                      toolkit::fg(theme[Role::Muted]).add_modifier(Modifier::italic()));
  }
  draw_prompt_row(frame, row, std::move(left), count_text(app.lang, search.current, search.matches.size()), theme);
}

// Both forms are three characters long, so the item text does not shift as the highlight moves.
Span marker(bool highlighted, const Style& style) { return Span(highlighted ? " › " : "   ", style); }

void draw_popup(toolkit::Frame& frame, const PopupWindow& window, std::string_view title_key, std::size_t count,
                std::vector<Line> rows, const App& app, const Theme& theme) {
  // popup_window leaves the rectangle unset when there are no items or no space.
  if (window.rect.empty()) return;
  // Wipes the cells underneath first; the body does not write every cell, and old chat text would
  // show in the gaps.
  frame.render(toolkit::Clear{}, window.rect);
  toolkit::Block block;
  block.borders = toolkit::Borders::all();
  block.border_style = toolkit::fg(theme[Role::Border]);
  // The position refers to the whole list, not to the visible rows: the third of 40 items reads
  // "3/40".
  block.title = Line(Span(" " + std::string(i18n::t_in(app.lang, title_key)) + " · " +
                              std::to_string(window.selected + 1) + "/" + std::to_string(count) + " · ↑↓ ",
                          toolkit::fg(theme[Role::Subtle])));
  Paragraph body;
  body.text = Text(std::move(rows));
  body.block = block;
  frame.render(body, window.rect);
}

Style row_style(bool highlighted, const Theme& theme) {
  return highlighted ? toolkit::fg(theme[Role::AccentBright]).add_modifier(Modifier::bold())
                     : toolkit::fg(theme[Role::Text]);
}

void draw_mention_popup(toolkit::Frame& frame, Rect input, const std::vector<std::string>& items, const App& app,
                        const Theme& theme) {
  const PopupWindow window = popup_window(frame.area(), input, items.size(), app.mention_sel);
  std::vector<Line> rows;
  for (std::size_t i = window.first; i < window.end; ++i) {
    const Style style = row_style(i == window.selected, theme);
    rows.emplace_back(std::vector<Span>{marker(i == window.selected, style), Span("@" + items[i], style)});
  }
  draw_popup(frame, window, "tui.mention.title", items.size(), std::move(rows), app, theme);
}

void draw_slash_popup(toolkit::Frame& frame, Rect input, const std::vector<PaletteItem>& items, const App& app,
                      const Theme& theme) {
  const PopupWindow window = popup_window(frame.area(), input, items.size(), app.palette_sel);
  const Style muted = toolkit::fg(theme[Role::Muted]);
  // Columns between the two borders; a popup at the full 100 has 98. The test avoids wrapping
  // around for an unset rectangle.
  const std::size_t inner = window.rect.width > 2 ? window.rect.width - 2U : 0U;
  std::vector<Line> rows;
  for (std::size_t i = window.first; i < window.end; ++i) {
    const Style style = row_style(i == window.selected, theme);
    std::vector<Span> spans{marker(i == window.selected, style), Span("/" + items[i].name, style)};
    if (items[i].args_hint) {
      spans.emplace_back(" " + *items[i].args_hint, Style(muted).add_modifier(Modifier::dim()));
    }
    std::size_t used = 0;
    // Measured in display cells, not bytes, because names and hints may contain wide characters.
    for (const Span& span : spans) used += toolkit::display_width(span.content);
    const std::size_t room = inner > used ? inner - used : 0;
    // The help text begins with two spaces, so with fewer than 4 cells at most one would be left
    // for words, and it is dropped. With 98 columns and 30 used, it is fitted into 68.
    if (room > 3) spans.emplace_back(toolkit::fit_width("  " + items[i].help, room), muted);
    rows.emplace_back(std::move(spans));
  }
  draw_popup(frame, window, "tui.palette.title", items.size(), std::move(rows), app, theme);
}

}  // namespace

// Works out the item range first and the rectangle second, since the height depends on how many
// items are shown. The range is half-open, from `first` up to but not including `end`.
PopupWindow popup_window(Rect area, Rect input, std::size_t items, std::size_t selected) {
  PopupWindow window;
  if (items == 0) return window;
  // The stored selection can lie past the end once the list gets shorter. The early return above
  // keeps items - 1 from wrapping around.
  window.selected = std::min(items - 1, selected);
  // Two of the rows above the input go to the borders: input.y 10 allows 8 items. Under 3 there is
  // no such space and one item is still requested.
  const std::size_t rows = input.y < 3 ? 1 : std::min<std::size_t>({items, input.y - 2U, kPopupMaxRows});
  if (rows < items) {
    // Keeps the selection near the middle, except at the ends of the list. With 40 items and 12
    // rows, selection 20 starts at 14, while selection 39 would start at 33 and is held at 28, so
    // the last page stays full.
    const std::size_t centred = window.selected > rows / 2 ? window.selected - rows / 2 : 0;
    window.first = std::min(items - rows, centred);
  }
  window.end = std::min(items, window.first + rows);
  const std::size_t shown = window.end - window.first;
  const std::size_t height = shown + 2;
  // Puts the lower border directly above the input: with input.y 20 and 12 items the height is 14
  // and the top is 6.
  const std::size_t top_wanted = input.y > height ? input.y - height : 0;
  const std::size_t top = std::max<std::size_t>(top_wanted, area.y);
  // Measured from top_wanted, not from the clipped top, so clipping at the top shortens the popup
  // instead of moving it down.
  const std::size_t bottom = std::min<std::size_t>(area.bottom(), top_wanted + height);
  const std::size_t left = std::max(input.x, area.x);
  // The width follows the input up to the maximum: an input at column 2 that is 120 wide gives a
  // right edge of 102.
  const std::size_t right = std::min<std::size_t>(area.right(), input.x + std::min(input.width, kPopupMaxWidth));
  if (bottom > top && right > left) {
    window.rect = Rect{static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
                       static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)};
  }
  return window;
}

void draw_search_or_popup(toolkit::Frame& frame, Rect search_row, Rect input, const App& app, const Theme& theme) {
  // The order of the tests is the priority, and each branch returns. While a search is open, no
  // completions are computed.
  if (app.transcript_search) {
    draw_transcript_search(frame, search_row, *app.transcript_search, app, theme);
    return;
  }
  if (app.history_search) {
    draw_history_search(frame, search_row, *app.history_search, app, theme);
    return;
  }
  if (const std::vector<std::string> mentions = complete_mention(app); !mentions.empty()) {
    draw_mention_popup(frame, input, mentions, app, theme);
    return;
  }
  if (const std::vector<PaletteItem> commands = complete_slash(app); !commands.empty()) {
    draw_slash_popup(frame, input, commands, app, theme);
  }
}

}  // namespace tolvar::tui::render
