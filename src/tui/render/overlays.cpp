/*
 * Draws the text page and the help as bordered boxes over a cleared screen. Each draw breaks its
 * text to the box's current width, counts the resulting rows and derives the largest scroll from
 * them, so the limit stored in App follows every resize. The stored scroll position itself is not
 * changed; it is clamped only for the draw. help_lines gathers translated key and description
 * pairs, and push_help_group lays them out.
 */
#include "tui/render/overlays.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/completion/slash_table.hpp"
#include "tui/render/text_measure.hpp"
#include "tui/render/theme_style.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/toolkit/list.hpp"
#include "tui/toolkit/paragraph.hpp"
#include "tui/toolkit/wrap.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Constraint;
using toolkit::Line;
using toolkit::Paragraph;
using toolkit::Rect;
using toolkit::Span;
using toolkit::Text;

// Counted in display columns where push_help_group pads, so wide characters in a placeholder do
// not push the descriptions out of line.
constexpr std::size_t kHelpKeyChars = 22;

struct KeyHelp {
  std::string_view key;
  std::string_view description_key;
};

constexpr std::array<KeyHelp, 18> kChatKeys{{
    {"Enter", "tui.help.pipe.enter"},
    {"Ctrl+J", "tui.help.edit.newline_ctrlj"},
    {"Shift+Enter", "tui.help.edit.newline"},
    {"↑ / ↓", "tui.help.edit.recall"},
    {"Tab", "tui.help.edit.autocomplete"},
    {"@", "tui.help.key.mention"},
    {"!", "tui.help.key.shell"},
    {"Shift+Tab", "tui.help.key.trust"},
    {"Ctrl+O", "tui.help.key.expand_all"},
    {"Ctrl+R", "tui.help.edit.expand"},
    {"Ctrl+F", "tui.help.key.search"},
    {"Ctrl+L", "tui.help.key.redraw"},
    {"PgUp / PgDn", "tui.help.key.scroll"},
    {"Home / End", "tui.help.key.jump"},
    {"Wheel", "tui.help.key.wheel"},
    {"Ctrl+Click", "tui.help.key.link"},
    {"F1", "tui.help.edit.toggle"},
    {"Esc", "tui.help.edit.esc"},
}};

constexpr std::array<KeyHelp, 4> kPickerKeys{{
    {"↑ / ↓", "tui.help.nav.move"},
    {"Enter", "tui.help.nav.confirm"},
    {"F1", "tui.help.nav.toggle"},
    {"Esc", "tui.help.nav.quit"},
}};

struct GroupTitle {
  SlashGroup group;
  std::string_view key;
};

constexpr std::array<GroupTitle, 6> kGroups{{
    {SlashGroup::Worker, "tui.help.group.worker"},
    {SlashGroup::Pipeline, "tui.help.group.pipeline"},
    {SlashGroup::Ship, "tui.help.group.ship"},
    {SlashGroup::Inspect, "tui.help.group.inspect"},
    {SlashGroup::System, "tui.help.group.system"},
    {SlashGroup::Session, "tui.help.group.session"},
}};

template <std::size_t N>
std::vector<std::pair<std::string, std::string>> key_pairs(i18n::Lang lang, const std::array<KeyHelp, N>& keys) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const KeyHelp& key : keys)
    pairs.emplace_back(std::string(key.key), std::string(i18n::t_in(lang, key.description_key)));
  return pairs;
}

// Keeps the order of slash_commands(). The argument hint becomes part of the key, which is why a
// key can grow wider than the help box.
std::vector<std::pair<std::string, std::string>> command_pairs(i18n::Lang lang, SlashGroup group) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const SlashCommand& command : slash_commands()) {
    if (command.group != group) continue;
    std::string key = "/" + std::string(command.name);
    if (command.args_hint) key += " " + shown_args_hint(*command.args_hint, lang);
    pairs.emplace_back(std::move(key), std::string(i18n::t_in(lang, command.help_key)));
  }
  return pairs;
}

// The page's lines as rows of `width` columns, broken between words. A
// line's leading indent is kept on each of its rows, so a wrapped list item
// stays under its own first word; an empty line keeps its row.
std::vector<std::string> page_rows(const std::vector<std::string>& lines, std::uint16_t width) {
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    if (line.empty()) {
      rows.emplace_back();
      continue;
    }
    std::size_t indent = line.find_first_not_of(' ');
    // An indent that would take half the width or more is not repeated on wrapped rows. At width
    // 10 an indent of 4 is kept and leaves 6 columns for text, while 5 is given up. This also
    // keeps width - indent above zero. A line of spaces only has no first word and is treated the
    // same way.
    if (indent == std::string::npos || indent * 2 >= width) indent = 0;
    const std::string lead(indent, ' ');
    for (std::string& row : toolkit::wrap_text(std::string_view(line).substr(indent), width - indent))
      rows.push_back(lead + row);
  }
  return rows;
}

std::string page_title(const App::TextPage& page, std::size_t start, std::size_t end, std::size_t total,
                       std::size_t visible) {
  const i18n::Lang lang = i18n::current_lang();
  if (total == 0) return page.title + " " + std::string(i18n::t_in(lang, "tui.overlay.empty")) + " ";
  // Measures how far the last shown row is through the page: rows 11 to 30 of 40 give 75. When
  // everything fits it is 100.
  const std::size_t percent = visible < total ? end * 100 / total : 100;
  std::string title = page.title + i18n::t_args_in(lang, "tui.overlay.progress",
                                                   {std::to_string(start + 1), std::to_string(end),
                                                    std::to_string(total), std::to_string(percent)});
  // Uses the same floor of one row as max_scroll in draw_page_overlay, so the hint appears exactly
  // when there is somewhere to scroll.
  if (std::max<std::size_t>(visible, 1) < total)
    title += std::string(i18n::t_in(lang, "tui.overlay.scroll_hint")) + " ";
  return title;
}

}  // namespace

Rect centered_rect(Rect area, std::uint16_t percent_x, std::uint16_t percent_y) {
  // The height is cut first and the width is then taken from that band; each split has one
  // constraint, hence the [0].
  const Rect band = toolkit::split_vertical(area, {Constraint::percentage(percent_y)}, toolkit::Flex::Center)[0];
  return toolkit::split_horizontal(band, {Constraint::percentage(percent_x)}, toolkit::Flex::Center)[0];
}

void push_help_group(std::vector<Line>& lines, const std::string& title,
                     const std::vector<std::pair<std::string, std::string>>& pairs, const Theme& theme,
                     std::size_t width) {
  lines.emplace_back(Span(" " + title, bold(theme, Role::Info)));
  // The column where descriptions start beside a key of up to 22 columns: 2 of margin, 22 of key
  // and 1 space, 25 in all.
  constexpr std::size_t kKeyColumns = 2 + kHelpKeyChars + 1;
  constexpr std::size_t kNarrowIndent = 4;
  constexpr std::size_t kLeastDescription = 16;
  for (const auto& [key, description] : pairs) {
    std::string padded = "  " + key;
    // Padded by columns: a placeholder in Chinese takes two per character.
    const std::size_t columns = toolkit::display_width(key);
    if (columns < kHelpKeyChars) padded.append(kHelpKeyChars - columns, ' ');
    padded += " ";
    std::size_t key_columns = toolkit::display_width(padded);
    if (key_columns > width) {
      // A key wider than the box (a command with many choices) wraps at its
      // choices, under itself, rather than being cut at the border.
      std::string spaced;
      // A space after each "|" gives wrap_text a place to break between choices that would
      // otherwise be one long word.
      for (const char c : key) spaced += c == '|' ? std::string("| ") : std::string(1, c);
      // Two columns less than the box, because each key row gets a margin of two spaces.
      std::vector<std::string> key_rows = toolkit::wrap_text(spaced, width > 2 ? width - 2 : 1);
      for (std::size_t r = 0; r + 1 < key_rows.size(); ++r)
        lines.emplace_back(Span("  " + key_rows[r], bold(theme, Role::Warning)));
      // The last piece of the key stays in `padded`, so the description is placed against it just
      // as against a short key.
      padded = "  " + key_rows.back() + " ";
      key_columns = toolkit::display_width(padded);
    }
    // The description wraps beside its key; when the key leaves too little
    // room it moves under the key, indented.
    const bool beside = width > key_columns && width - key_columns >= kLeastDescription;
    // A key longer than 22 columns pushes its own description to the right: 30 columns of key make
    // an indent of 33.
    const std::size_t indent = beside ? std::max(key_columns, kKeyColumns) : kNarrowIndent;
    const std::size_t room = width > indent ? width - indent : 1;
    std::vector<std::string> rows = toolkit::wrap_text(description, room);
    if (!beside) {
      lines.emplace_back(Span(std::move(padded), bold(theme, Role::Warning)));
      // The key already has its own line, so the first description row below starts with the
      // indent instead.
      padded = std::string(indent, ' ');
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      Span lead = r == 0 ? Span(std::move(padded), bold(theme, Role::Warning)) : Span(std::string(indent, ' '));
      lines.emplace_back(std::vector<Span>{std::move(lead), Span(std::move(rows[r]), colour(theme, Role::Muted))});
    }
  }
  lines.emplace_back();
}

std::vector<Line> help_lines(const App& app, const Theme& theme, std::size_t width) {
  std::vector<Line> lines;
  lines.emplace_back(Span(std::string(i18n::t_in(app.lang, "help.overlay_subtitle")), bold(theme, Role::Info)));
  lines.emplace_back();
  // Before setup is done the help stops after the picker's keys, as the slash commands and chat
  // keys belong to the chat screen.
  if (!app.setup_done) {
    push_help_group(lines, std::string(i18n::t_in(app.lang, "tui.help.group.navigation")),
                    key_pairs(app.lang, kPickerKeys), theme, width);
    return lines;
  }
  for (const GroupTitle& group : kGroups) {
    const auto pairs = command_pairs(app.lang, group.group);
    // Skipped before the title is added, so a group without commands leaves no bare heading.
    if (pairs.empty()) continue;
    push_help_group(lines, std::string(i18n::t_in(app.lang, group.key)), pairs, theme, width);
  }
  push_help_group(lines, std::string(i18n::t_in(app.lang, "tui.help.group.editing")), key_pairs(app.lang, kChatKeys),
                  theme, width);
  return lines;
}

void draw_page_overlay(toolkit::Frame& frame, App& app, const Theme& theme) {
  if (!app.page) return;
  App::TextPage& page = *app.page;
  const Rect box = centered_rect(frame.area(), 88, 88);
  // The whole screen is cleared, not only the box: transcript rows cut at
  // the box's edges would read as words of the page.
  frame.render(toolkit::Clear{}, frame.area());
  // Two columns go to the borders and two stay free. At least 1 remains, so a tiny terminal never
  // wraps to width zero.
  const auto wrap_width = static_cast<std::uint16_t>(std::max(box.width > 4 ? box.width - 4 : 0, 1));
  std::vector<std::string> rows = page_rows(page.lines, wrap_width);
  const std::size_t total = rows.size();
  const std::size_t visible = box.height >= 2 ? box.height - 2U : 0U;
  // With no visible row at all the limit still counts one, which keeps max_scroll below total and
  // `start` on an existing row.
  const std::size_t limit_rows = std::max<std::size_t>(visible, 1);
  page.max_scroll = total > limit_rows ? total - limit_rows : 0;
  // page.scroll may be left over from a larger limit, for example before the window was widened.
  // With 50 rows and 20 visible, a scroll of 45 draws from 30.
  const std::size_t start = std::min(page.scroll, page.max_scroll);
  const std::size_t end = std::min(total, start + visible);

  toolkit::Block block;
  block.borders = toolkit::Borders::all();
  block.border_style = colour(theme, Role::Faint);
  block.title = Line(page_title(page, start, end, total, visible));
  std::vector<Line> shown;
  // Moves the text out of `rows`, so the total and the title have to be worked out before this.
  for (std::size_t i = start; i < end; ++i) shown.emplace_back(std::move(rows[i]));
  Paragraph body;
  body.text = Text(std::move(shown));
  body.block = block;
  frame.render(body, box);
}

void draw_help_overlay(toolkit::Frame& frame, App& app, const Theme& theme) {
  const Rect box = centered_rect(frame.area(), 72, 80);
  frame.render(toolkit::Clear{}, frame.area());
  // One column stays free before the right border, so a full row never
  // reads as text cut at the edge.
  const std::size_t inner_width = box.width > 3 ? box.width - 3U : 1U;
  std::vector<Line> lines = help_lines(app, theme, inner_width);
  const std::size_t total = lines.size();
  const std::size_t visible = box.height >= 2 ? box.height - 2U : 0U;
  const std::size_t largest = total > visible ? total - visible : 0;
  // Limited to the largest 16-bit value before the cast; a plain cast of a greater number would
  // wrap round to a small one.
  app.help_scroll_max = static_cast<std::uint16_t>(std::min<std::size_t>(largest, 65535));
  const std::size_t start = std::min<std::size_t>(app.help_scroll, largest);

  const std::string header(i18n::t_in(app.lang, app.setup_done ? "tui.help.header_chat" : "tui.help.header_picker"));
  std::string title = header;
  // The range is shown only when some lines do not fit: 60 lines with 20 visible and a scroll of 5
  // read "6-25/60".
  if (visible < total) {
    title = header + " · " + std::to_string(start + 1) + "-" +
            std::to_string(start + std::min(total - start, visible)) + "/" + std::to_string(total) + " · ↑↓ " +
            std::string(i18n::t_in(app.lang, "tui.help.scroll_hint"));
  }
  toolkit::Block block;
  block.borders = toolkit::Borders::all();
  block.border_style = colour(theme, Role::Border);
  block.title = Line(Span(std::move(title), colour(theme, Role::Subtle)));
  Paragraph body;
  // Hands over all lines from `start` to the end, not just the visible ones. `start` is at most
  // `largest`, so the iterator stays within `lines`.
  body.text = Text(std::vector<Line>(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(start)),
                                     std::make_move_iterator(lines.end())));
  body.block = block;
  frame.render(body, box);
}

}  // namespace tolvar::tui::render
