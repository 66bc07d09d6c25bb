/*
 * Checks the start screen's layout at several terminal sizes, from the logo down to the hint or
 * notice under the picker box. The tests fill an App with picker rows, draw it at a fixed size and
 * compare whole rows and single cell colours. They first find a landmark such as the logo or the
 * box's top border and count rows from there, so a shift of the whole screen does not break them.
 * picker_window is also tested alone, because it decides which items the box shows and how high it
 * is.
 */
#include "tui/render/start_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dark_theme.hpp"
#include "frame_fixture.hpp"
#include "tui/app/base_choice.hpp"

namespace tolvar::tui::render {
namespace {

using testing::cell;
using testing::draw;
using testing::find_row;
using testing::kDark;
using testing::row;

// The highlight is on the third row, English, so a box too small for three rows has to scroll to
// show it.
App language_picker() {
  App app;
  app.lang = i18n::Lang::En;
  app.picker_kind = PickerKind::Language;
  app.picker_items = picker_items(false, {});
  app.picker_index = 2;
  return app;
}

// The rows drawn below show what `login_state` selects: 0 is logged in, 1 installed but not logged
// in, followed by the login command, 2 not installed, followed by the install command, and 3 login
// not verified, followed by `display`. An empty install command is drawn as "—".
PickerItem base_row(std::string label, std::uint8_t login_state, std::string login = "", std::string install = "",
                    std::string display = "") {
  PickerItem item;
  item.label = std::move(label);
  // Copied from the item, because `label` has already been moved from.
  item.base = item.label;
  item.login_state = login_state;
  item.login_command = std::move(login);
  item.install_command = std::move(install);
  item.display = std::move(display);
  return item;
}

TEST(PickerWindow, SizesTheBoxAndKeepsTheWholeWindowInsideIt) {
  struct Case {
    std::uint16_t height;
    std::size_t items;
    std::size_t selected;
    std::size_t first;
    std::size_t end;
    std::uint16_t box;
  };
  // The columns are height, items, selected, then the expected first, end and box height; `end` is
  // exclusive. With 20 items at height 30 the window holds 14 and puts the highlight in the
  // middle: 10 - 7 = 3, up to 17.
  const Case cases[] = {
      {24, 3, 2, 0, 3, 9},                           // three spaced rows: 3×2 + 1 inner lines
      {12, 3, 0, 0, 1, 3},                           // the smallest start screen: a 3-row box
      {20, 10, 9, 6, 10, 9},                         // scrolled to the end, the window shrinks to fit the box
      {30, 20, 10, 3, 17, 19}, {40, 6, 0, 0, 6, 9},  // six rows are not spaced
  };
  for (const Case& c : cases) {
    const PickerWindow window = picker_window(c.height, c.items, c.selected);
    EXPECT_EQ(window.first, c.first) << c.height << " " << c.items;
    EXPECT_EQ(window.end, c.end) << c.height << " " << c.items;
    EXPECT_EQ(window.box_height, c.box) << c.height << " " << c.items;
  }
}

TEST(StartScreen, LanguagesAt40By24InANineRowBox) {
  App app = language_picker();
  // At 40 columns the version line and the tip are both too long, so the cut is exercised along
  // with the layout.
  const auto backend = draw(app, {40, 24});
  const int logo = find_row(*backend, "▟▀▀▀▀▀▙");
  ASSERT_GE(logo, 2);
  EXPECT_EQ(row(*backend, logo), " ▟▀▀▀▀▀▙  Tolvar");
  // Cut at the frame's right edge with "…", never wrapped.
  EXPECT_EQ(row(*backend, logo + 1), " ▌ > _ ▐  v1.0.40 · AI coding project-d…");
  EXPECT_EQ(row(*backend, logo + 2), " ▜▄▄▄▄▄▛");
  EXPECT_EQ(row(*backend, logo + 4), "  Type a requirement; auto research / d…");
  const int top = find_row(*backend, "┌");
  const int bottom = find_row(*backend, "└");
  ASSERT_EQ(top, logo + 6);
  // A difference of 8 between the two border rows means a box of 9 rows, as picker_window gives
  // for three items at height 24.
  EXPECT_EQ(bottom - top, 8);
  EXPECT_EQ(row(*backend, top), "┌ Choose interface language · Step 1 /…┐");
  EXPECT_EQ(row(*backend, top + 1), "│                                      │");
  EXPECT_EQ(row(*backend, top + 2), "│    简体中文                   zh-CN  │");
  // Spaced rows stand two apart: the item at index 2 is at top + 2 + 2×2.
  EXPECT_EQ(row(*backend, top + 6), "│ ▌ English                    en      │");
  EXPECT_EQ(row(*backend, top + 7), "│                                      │");
  // The highlighted label in the bright accent, bold; the borders in the border colour.
  EXPECT_EQ(cell(*backend, 4, top + 6).fg, kDark[Role::AccentBright]);
  EXPECT_TRUE(cell(*backend, 4, top + 6).modifier.contains(toolkit::Modifier::bold()));
  // Labels without the highlight start at column 5, one to the right of the highlighted label,
  // which starts at column 4.
  EXPECT_EQ(cell(*backend, 5, top + 2).fg, kDark[Role::Text]);
  EXPECT_EQ(cell(*backend, 0, top + 3).fg, kDark[Role::Border]);
  EXPECT_EQ(cell(*backend, 2, top).fg, kDark[Role::AccentBright]);
  const int hint = find_row(*backend, "↑↓/jk select");
  EXPECT_EQ(hint, bottom + 2);
  EXPECT_EQ(cell(*backend, 2, hint).fg, kDark[Role::Muted]);
  // This picker takes no text, so no terminal cursor is left showing.
  EXPECT_FALSE(backend->cursor());
}

TEST(StartScreen, At40By12TheBoxHasThreeRowsAndStillShowsTheHighlightedRow) {
  App app = language_picker();
  const auto backend = draw(app, {40, 12});
  const int top = find_row(*backend, "┌");
  ASSERT_GE(top, 0);
  // Two borders and one inner row. There is no room for the blank line inside the border, so the
  // highlighted item takes the first inner row.
  EXPECT_EQ(find_row(*backend, "└") - top, 2);
  EXPECT_EQ(row(*backend, top + 1), "│ ▌ English                    en      │");
}

TEST(StartScreen, TwentyRowsTenBasesTheTenthSelected) {
  App app;
  app.lang = i18n::Lang::En;
  app.picker_kind = PickerKind::Base;
  // These six rows are filler to be scrolled away. Height 20 leaves room for four of the ten
  // items, so the window runs from 6 to 10 and the remaining rows cover the four login states.
  for (int i = 1; i <= 6; ++i) app.picker_items.push_back(base_row("base" + std::to_string(i), 0));
  app.picker_items.push_back(base_row("ready", 0));
  app.picker_items.push_back(base_row("nologin", 1, "x login"));
  app.picker_items.push_back(base_row("missing", 2));
  app.picker_items.push_back(base_row("unknown", 3, "", "", "detecting..."));
  app.picker_index = 9;
  const auto backend = draw(app, {72, 20});
  const int top = find_row(*backend, "┌");
  ASSERT_GE(top, 0);
  EXPECT_EQ(find_row(*backend, "└") - top, 8);
  EXPECT_TRUE(row(*backend, top).starts_with("┌ Choose a logged-in base CLI · Step 2 / 2 ─")) << row(*backend, top);
  EXPECT_EQ(row(*backend, top + 2), "│    ↑ 6 more above                                                    │");
  // The last state would not fit behind a 26-column label: the label column
  // narrows to the widest label and two spaces, for every row alike.
  EXPECT_EQ(row(*backend, top + 3), "│    ready    ● logged in                                              │");
  EXPECT_EQ(row(*backend, top + 4), "│    nologin  ◐ installed · not logged in -> x login                   │");
  EXPECT_EQ(row(*backend, top + 5), "│    missing  ○ not installed -> —                                     │");
  // This row decides the label width. Its state is 47 columns wide, and behind a 26-column label
  // starting at column 4 it would run to 77 in a 72-column frame. With 7 + 2 = 9 columns it ends
  // at 60.
  EXPECT_EQ(row(*backend, top + 6), "│ ▌ unknown  ◐ installed · login not verified · detecting...           │");
  // The window reaches the last item, so there is nothing to announce underneath.
  EXPECT_EQ(find_row(*backend, "more below"), -1);
  // The highlighted row's marker is one cell narrower, so its glyph stands one column left.
  EXPECT_EQ(cell(*backend, 13, top + 6).symbol, "◐");
  EXPECT_EQ(cell(*backend, 14, top + 3).fg, kDark[Role::Success]);
  EXPECT_EQ(cell(*backend, 14, top + 4).fg, kDark[Role::Warning]);
  EXPECT_EQ(cell(*backend, 14, top + 5).fg, kDark[Role::Muted]);
}

TEST(StartScreen, AStateTooWideForTheBoxGoesOnUnderItsColumnOrEndsInAnEllipsis) {
  const std::string claude = "npm install -g @anthropic-ai/claude-code";
  App app;
  app.lang = i18n::Lang::En;
  app.picker_kind = PickerKind::Base;
  app.picker_items.push_back(base_row("Claude Code CLI", 2, "", claude));
  app.picker_items.push_back(base_row("Codex CLI", 2, "", "npm install -g @openai/codex"));
  app.picker_items.push_back(base_row("Offline", 0));
  // The highlight is kept off the two rows with long states, so their glyphs stand in the ordinary
  // column.
  app.picker_index = 2;
  // Spaced rows: the second row of text takes the blank line, the box keeps its height.
  const auto spaced = draw(app, {80, 24});
  const int top = find_row(*spaced, "┌");
  ASSERT_GE(top, 0);
  EXPECT_EQ(find_row(*spaced, "└") - top, picker_window(24, 3, 2).box_height - 1);
  // The state starts at column 5 + 15 + 2 = 22 and is 59 columns wide, which would carry it past
  // the right border at column 79. It breaks before the package name. The next item's state is 47
  // wide and fits, so the line under it stays blank.
  EXPECT_EQ(row(*spaced, top + 2), "│    Claude Code CLI  ○ not installed -> npm install -g                        │");
  EXPECT_EQ(row(*spaced, top + 3), "│                       @anthropic-ai/claude-code                              │");
  EXPECT_EQ(row(*spaced, top + 4), "│    Codex CLI        ○ not installed -> npm install -g @openai/codex          │");
  EXPECT_EQ(row(*spaced, top + 5), "│                                                                              │");

  // Six rows and more are not spaced: a state that does not fit is cut with "…".
  for (int i = 0; i < 4; ++i) app.picker_items.push_back(base_row("other" + std::to_string(i), 0));
  // Seven items now. At 60 columns the state has columns 22 to 58, 37 in all with the "…" as the
  // last.
  const auto dense = draw(app, {60, 24});
  const int claude_row = find_row(*dense, "Claude Code CLI");
  ASSERT_GE(claude_row, 0);
  EXPECT_EQ(row(*dense, claude_row), "│    Claude Code CLI  ○ not installed -> npm install -g @a…│");
}

TEST(StartScreen, ANoticeReplacesTheHint) {
  App app = language_picker();
  app.picker_notice = "config not saved";
  const auto backend = draw(app, {40, 24});
  const int notice = find_row(*backend, "  config not saved");
  ASSERT_GE(notice, 0);
  EXPECT_EQ(cell(*backend, 2, notice).fg, kDark[Role::Warning]);
  // Notice and hint share one place, so the hint must be gone altogether.
  EXPECT_EQ(find_row(*backend, "↑↓/jk select"), -1);
}

TEST(StartScreen, ALongNoticeWrapsBehindItsIndentAndACutEndsInAnEllipsis) {
  App app = language_picker();
  app.picker_notice = "Claude Code CLI is not installed. Run `npm install -g @anthropic-ai/claude-code` first.";
  const auto wide = draw(app, {60, 24});
  const int first = find_row(*wide, "  Claude Code CLI is not installed.");
  ASSERT_GE(first, 0);
  // The first row is 55 columns long and the next word needs 26, so it moves whole to the second
  // row, behind the same two-column indent.
  EXPECT_EQ(row(*wide, first), "  Claude Code CLI is not installed. Run `npm install -g");
  EXPECT_EQ(row(*wide, first + 1), "  @anthropic-ai/claude-code` first.");
  // Two rows at most: what does not fit ends the second in "…".
  const auto narrow = draw(app, {40, 24});
  const int top = find_row(*narrow, "  Claude Code CLI");
  ASSERT_GE(top, 0);
  EXPECT_TRUE(row(*narrow, top + 1).ends_with("…")) << row(*narrow, top + 1);
  // The closing word would need a third row, so it must not appear anywhere.
  EXPECT_EQ(find_row(*narrow, "first."), -1);
}

}  // namespace
}  // namespace tolvar::tui::render
