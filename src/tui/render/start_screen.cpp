#include "tui/render/start_screen.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/version.hpp"
#include "i18n/catalog.hpp"
#include "tui/render/text_measure.hpp"
#include "tui/render/theme_style.hpp"
#include "tui/toolkit/layout.hpp"
#include "tui/toolkit/paragraph.hpp"
#include "tui/toolkit/wrap.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Constraint;
using toolkit::Line;
using toolkit::Paragraph;
using toolkit::Rect;
using toolkit::Span;
using toolkit::Style;
using toolkit::Text;

constexpr std::size_t kLabelColumns = 26;
// Below this many rows every row is followed by a blank line.
constexpr std::size_t kSpacedBelow = 6;

std::vector<Line> logo(const App& app, const Theme& theme) {
  const Style accent = colour(theme, Role::Accent);
  const Style bright = bold(theme, Role::AccentBright);
  const Style muted = colour(theme, Role::Muted);
  return {
      Line(std::vector<Span>{Span(" ▟▀▀▀▀▀▙  ", accent), Span("Tolvar", bright)}),
      Line(std::vector<Span>{Span(" ▌ ", accent), Span(">", bright), Span(" "), Span("_", accent), Span(" ▐  ", accent),
                             Span("v" + std::string(kVersion) + " ", muted),
                             Span(std::string(i18n::t_in(app.lang, "picker.logo_subtitle")), muted)}),
      Line(std::vector<Span>{Span(" ▜▄▄▄▄▄▛  ", accent), Span(std::string(12, ' '))}),
      Line(),
  };
}

// The state glyph and text of a row: language rows show their description.
std::pair<Span, Span> row_state(const App& app, const PickerItem& item, const Theme& theme) {
  const Style muted = colour(theme, Role::Muted);
  const auto or_dash = [](const std::string& hint) { return hint.empty() ? std::string("—") : hint; };
  if (!item.base) return {Span(" ", muted), Span(item.display, muted)};
  switch (item.login_state) {
    case 0:
      return {Span("● ", colour(theme, Role::Success)),
              Span(std::string(i18n::t_in(app.lang, "picker.auth.logged_in")), muted)};
    case 1:
      return {Span("◐ ", colour(theme, Role::Warning)),
              Span(i18n::t_args_in(app.lang, "picker.auth.not_logged_in", {or_dash(item.login_command)}), muted)};
    case 2:
      return {Span("○ ", muted),
              Span(i18n::t_args_in(app.lang, "picker.auth.not_installed", {or_dash(item.install_command)}), muted)};
    default: {
      std::string text(i18n::t_in(app.lang, "picker.auth.unknown"));
      if (!item.display.empty()) text += " · " + item.display;
      return {Span("◐ ", colour(theme, Role::Warning)), Span(std::move(text), muted)};
    }
  }
}

constexpr std::string_view kMarkerOn = " ▌ ";  // one cell narrower than the others
constexpr std::string_view kMarkerOff = "    ";
constexpr std::size_t kMarkerColumns = 4;  // the wider of the two
constexpr std::size_t kGlyphColumns = 2;

// The label column: the designed width when every row fits the box there,
// else just wider than the widest label, so a long state (an install
// command) keeps as much of the row as it can.
std::size_t label_columns(const App& app, const PickerWindow& window, const Theme& theme, std::size_t inner) {
  std::size_t widest_label = 0;
  std::size_t widest_state = 0;
  for (std::size_t i = window.first; i < window.end; ++i) {
    const PickerItem& item = app.picker_items[i];
    widest_label = std::max<std::size_t>(widest_label, text_display_width(item.label));
    widest_state = std::max<std::size_t>(widest_state, text_display_width(row_state(app, item, theme).second.content));
  }
  if (kMarkerColumns + kLabelColumns + kGlyphColumns + widest_state <= inner) return kLabelColumns;
  return std::min(kLabelColumns, widest_label + 2);
}

// One picker row: the marker, the label padded to its column, the state
// glyph and the state text. A state too wide for the box goes on over more
// rows under its own column (word-wrapped); past `max_rows` the last row is
// cut with "…".
std::vector<Line> row_lines(const App& app, const PickerItem& item, bool highlighted, const Theme& theme,
                            std::size_t inner, std::size_t label_cols, std::size_t max_rows) {
  std::string label = item.label;
  const std::size_t width = text_display_width(label);
  if (width < label_cols) label.append(label_cols - width, ' ');
  auto [glyph, state] = row_state(app, item, theme);
  const std::size_t marker_cols = highlighted ? kMarkerColumns - 1 : kMarkerColumns;
  const std::size_t glyph_cols = text_display_width(glyph.content);
  const std::size_t state_column = marker_cols + label_cols + glyph_cols;
  const std::size_t room = inner > state_column ? inner - state_column : 1;
  std::vector<std::string> pieces = toolkit::wrap_text(state.content, room);
  if (pieces.size() > max_rows) {
    std::string rest;
    for (std::size_t k = max_rows - 1; k < pieces.size(); ++k) rest += (rest.empty() ? "" : " ") + pieces[k];
    pieces.resize(max_rows - 1);
    pieces.push_back(toolkit::fit_width(rest, room));
  }
  std::vector<Line> lines;
  lines.emplace_back(std::vector<Span>{
      Span(std::string(highlighted ? kMarkerOn : kMarkerOff), colour(theme, Role::AccentBright)),
      Span(std::move(label), highlighted ? bold(theme, Role::AccentBright) : colour(theme, Role::Text)),
      std::move(glyph),
      Span(pieces.front(), state.style),
  });
  for (std::size_t k = 1; k < pieces.size(); ++k)
    lines.emplace_back(std::vector<Span>{Span(std::string(state_column, ' ')), Span(pieces[k], state.style)});
  return lines;
}

struct BoxLines {
  std::vector<Line> lines;
  std::size_t selected_line = 0;
};

BoxLines box_lines(const App& app, const PickerWindow& window, const Theme& theme, std::size_t inner) {
  const std::size_t count = app.picker_items.size();
  const bool spaced = count < kSpacedBelow;
  const Style muted = colour(theme, Role::Muted);
  const std::size_t label_cols = label_columns(app, window, theme, inner);
  BoxLines out;
  out.lines.emplace_back();
  if (window.first > 0) {
    out.lines.emplace_back(
        Span("    " + i18n::t_args_in(app.lang, "setup.more_above", {std::to_string(window.first)}), muted));
  }
  for (std::size_t i = window.first; i < window.end; ++i) {
    const bool highlighted = i == app.picker_index;
    if (highlighted) out.selected_line = out.lines.size();
    // A spaced row may take its blank line for a second row of text, so the
    // box keeps the height the window gave it.
    std::vector<Line> rows = row_lines(app, app.picker_items[i], highlighted, theme, inner, label_cols, spaced ? 2 : 1);
    const std::size_t taken = rows.size();
    for (Line& row : rows) out.lines.push_back(std::move(row));
    if (spaced && taken < 2) out.lines.emplace_back();
  }
  if (window.first + window.rows < count) {
    out.lines.emplace_back(
        Span("    " + i18n::t_args_in(app.lang, "setup.more_below", {std::to_string(count - window.end)}), muted));
  }
  return out;
}

void draw_box(toolkit::Frame& frame, Rect area, const App& app, const PickerWindow& window, const Theme& theme) {
  const bool base_step = app.picker_kind == PickerKind::Base;
  const std::string title =
      " " + std::string(i18n::t_in(app.lang, base_step ? "setup.step.base" : "setup.step.language")) + " · " +
      i18n::t_args_in(app.lang, "setup.progress", {std::to_string(base_step ? 2 : 1)}) + " ";
  toolkit::Block block;
  block.borders = toolkit::Borders::all();
  block.border_style = colour(theme, Role::Border);
  block.title = Line(Span(title, bold(theme, Role::AccentBright)));
  frame.render(block, area);

  const Rect inner = block.inner(area);
  BoxLines content = box_lines(app, window, theme, inner.width);
  Paragraph body;
  // A box too low for its window still shows the highlighted row.
  if (inner.height > 0 && content.selected_line >= inner.height) {
    body.scroll = static_cast<std::uint16_t>(std::min<std::size_t>(content.selected_line - inner.height + 1, 65535));
  }
  body.text = Text(std::move(content.lines));
  frame.render(body, inner);
}

// The notice (or the key hint) under the box, word-wrapped behind a two-column
// indent on every row; a row past the area's height is cut with "…".
std::vector<std::string> hint_rows(const App& app, std::size_t width, std::size_t height) {
  const std::string text =
      app.picker_notice ? *app.picker_notice : std::string(i18n::t_in(app.lang, "setup.nav_hint"));
  const std::size_t room = width > 2 ? width - 2 : 1;
  std::vector<std::string> rows = toolkit::wrap_text(text, room);
  if (height > 0 && rows.size() > height) {
    std::string rest;
    for (std::size_t k = height - 1; k < rows.size(); ++k) rest += (rest.empty() ? "" : " ") + rows[k];
    rows.resize(height - 1);
    rows.push_back(toolkit::fit_width(rest, room));
  }
  return rows;
}

void draw_hint(toolkit::Frame& frame, Rect area, const App& app, const Theme& theme) {
  const Style style = colour(theme, app.picker_notice ? Role::Warning : Role::Muted);
  std::vector<Line> lines;
  for (std::string& row : hint_rows(app, area.width, area.height)) lines.emplace_back("  " + row, style);
  Paragraph hint;
  hint.text = Text(std::move(lines));
  frame.render(hint, area);
}

}  // namespace

PickerWindow picker_window(std::uint16_t height, std::size_t items, std::size_t selected) {
  const bool spaced = items < kSpacedBelow;
  std::size_t budget = height >= 17 ? height - 12U : 4U;
  if (spaced) budget /= 2;
  std::size_t rows = budget < 4 ? 3 : budget;
  const std::size_t box_limit = std::max<std::size_t>(height > 11 ? height - 11U : 0U, 3);
  // The window shrinks until its lines fit inside the box, so the rows it
  // claims to show (and the "more below" line) are really on screen.
  const std::size_t inner_limit = box_limit - 2;
  const std::size_t per_row = spaced ? 2 : 1;
  while (rows > 1) {
    const std::size_t reserved = items > rows ? 3 : 1;
    if (std::min(items, rows) * per_row + reserved <= inner_limit) break;
    --rows;
  }
  PickerWindow window;
  window.rows = rows;
  const bool scrolls = items > rows;
  if (scrolls) {
    const std::size_t centred = selected > rows / 2 ? selected - rows / 2 : 0;
    window.first = std::min(items - rows, centred);
  }
  window.end = std::min(items, window.first + rows);
  const std::size_t inner = (window.end - window.first) * per_row + (scrolls ? 3 : 1);
  const std::size_t box = inner + 2 > 65535 ? 10 : inner + 2;
  window.box_height = static_cast<std::uint16_t>(std::min(box, box_limit));
  return window;
}

void draw_start_screen(toolkit::Frame& frame, const App& app, const Theme& theme) {
  const Rect area = frame.area();
  const PickerWindow window = picker_window(area.height, app.picker_items.size(), app.picker_index);
  const auto rows = toolkit::split_vertical(
      area, {Constraint::min(2), Constraint::length(4), Constraint::length(1), Constraint::length(1),
             Constraint::length(window.box_height), Constraint::length(1), Constraint::length(2),
             Constraint::min(1)});
  Paragraph top;
  top.text = Text(logo(app, theme));
  frame.render(top, rows[1]);
  Paragraph tagline;
  tagline.text = Text({Line(std::string(i18n::t_in(app.lang, "picker.tagline")), colour(theme, Role::Muted))});
  frame.render(tagline, rows[2]);
  draw_box(frame, rows[4], app, window, theme);
  draw_hint(frame, rows[6], app, theme);
}

}  // namespace tolvar::tui::render
