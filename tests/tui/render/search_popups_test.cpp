/*
 * Checks where the popup list window lands and what the search row shows, by drawing into an
 * in-memory backend and reading cells back. The window tests call popup_window directly with plain
 * rectangles. The others fill in an App, pass it through draw_layer and compare rows of the
 * returned backend, so a changed App has to be drawn again before it is checked. Expected prompt
 * rows come from prompt_row, which is tied to kSearchRow.
 */
#include "tui/render/search_popups.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dark_theme.hpp"
#include "frame_fixture.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::render {
namespace {

using testing::cell;
using testing::chat_app;
using testing::find_row;
using testing::kDark;
using testing::row;
using toolkit::Rect;

// The search row and the popups drawn alone into a 100×24 buffer.
std::unique_ptr<toolkit::HeadlessBackend> draw_layer(const App& app, Rect search_row, Rect input) {
  // The terminal works on this heap backend and is gone when the function returns; the caller
  // reads the drawn cells from the backend it now owns.
  auto backend = std::make_unique<toolkit::HeadlessBackend>(toolkit::Size{100, 24});
  toolkit::Terminal terminal(*backend);
  terminal.draw([&](toolkit::Frame& frame) { draw_search_or_popup(frame, search_row, input, app, kDark); });
  return backend;
}

const Rect kSearchRow{2, 20, 96, 1};
const Rect kInput{2, 21, 96, 3};

// A prompt row: `left` from the row's start and `right` ending one column
// before the row's end (the right line carries a trailing space).
std::string prompt_row(const std::string& left, const std::string& right) {
  // For kSearchRow this is 2 + 96 - 1 = 97, the column where the trailing space stands and `right`
  // has ended.
  const std::size_t end = kSearchRow.x + kSearchRow.width - 1;
  std::string out = std::string(kSearchRow.x, ' ') + left;
  // Measured in display columns, since "·" and "↓" take several bytes but one column. Both texts
  // must fit before `end`: the subtraction below is unsigned and would wrap round to a huge count.
  const std::size_t used = toolkit::display_width(out) + toolkit::display_width(right);
  out.append(end - used, ' ');
  return out + right;
}

TEST(PopupWindow, FollowsTheHighlightAndSitsAboveTheInput) {
  const Rect screen{0, 0, 200, 40};
  PopupWindow window = popup_window(screen, Rect{2, 20, 196, 3}, 30, 20);
  // Twelve rows with the highlight in the middle: 20 - 6 = 14. With two border rows the box is 14
  // high, so it starts at 20 - 14 = 6.
  EXPECT_EQ(window.end - window.first, 12U);
  EXPECT_EQ(window.first, 14U);
  EXPECT_EQ(window.selected, 20U);
  EXPECT_EQ(window.rect, (Rect{2, 6, 100, 14}));  // at most 100 wide, ending on the input's top row

  // Five rows above the input leave three for items once the borders are taken off.
  window = popup_window(screen, Rect{0, 5, 80, 3}, 30, 0);
  EXPECT_EQ(window.end - window.first, 3U);
  EXPECT_EQ(window.rect, (Rect{0, 0, 80, 5}));  // never wider than the input

  // Two rows hold nothing but borders, yet the window keeps one item. The index 99 is clamped to
  // the last of the 30 items.
  window = popup_window(screen, Rect{0, 2, 80, 3}, 30, 99);
  EXPECT_EQ(window.end - window.first, 1U);
  EXPECT_EQ(window.selected, 29U);
  EXPECT_EQ(window.first, 29U);

  window = popup_window(Rect{0, 0, 30, 40}, Rect{10, 20, 80, 3}, 4, 1);
  EXPECT_EQ(window.rect, (Rect{10, 14, 20, 6}));  // clipped at the screen's right edge
}

TEST(TranscriptSearchPrompt, HintWhileEmptyThenCountsOrNoMatches) {
  App app = chat_app();
  app.transcript_search = TranscriptSearch{};
  auto backend = draw_layer(app, kSearchRow, kInput);
  EXPECT_EQ(row(*backend, 20), prompt_row(" search: ", "type to filter · Enter/↓ next · ↑ prev · Esc close"));
  EXPECT_EQ(cell(*backend, 3, 20).fg, kDark[Role::Accent]);
  EXPECT_EQ(cell(*backend, 3, 20).bg, kDark[Role::Surface]);
  EXPECT_EQ(cell(*backend, 12, 20).bg, kDark[Role::Surface]);  // the gap between the two lines too
  EXPECT_EQ(cell(*backend, 97, 20).bg, kDark[Role::Surface]);
  EXPECT_EQ(cell(*backend, 98, 20).bg, toolkit::Color::reset());

  app.transcript_search->query = "zzz";
  backend = draw_layer(app, kSearchRow, kInput);
  EXPECT_EQ(row(*backend, 20), prompt_row(" search: zzz", "no matches"));

  app.transcript_search->query = "shop";
  // `current` counts from zero, so 1 among three matches reads "2/3".
  app.transcript_search->matches = {SearchMatch{0, 0, 4}, SearchMatch{3, 1, 5}, SearchMatch{7, 0, 4}};
  app.transcript_search->current = 1;
  backend = draw_layer(app, kSearchRow, kInput);
  EXPECT_EQ(row(*backend, 20), prompt_row(" search: shop", "2/3 matches"));
  EXPECT_EQ(cell(*backend, 12, 20).fg, kDark[Role::Text]);
}

TEST(TranscriptSearchPrompt, OnANarrowRowTheRightLineWins) {
  App app = chat_app();
  app.transcript_search = TranscriptSearch{};
  // The hint is 50 columns plus its trailing space, which leaves 56 - 51 = 5 columns for the left
  // line: " sear".
  const auto backend = draw_layer(app, Rect{0, 20, 56, 1}, Rect{0, 21, 56, 3});
  EXPECT_EQ(row(*backend, 20), " sear" + std::string("type to filter · Enter/↓ next · ↑ prev · Esc close"));
}

TEST(HistorySearchPrompt, ShowsTheCurrentEntryOnOneRow) {
  App app = chat_app();
  // The match list holds indices into the entries: {1} picks the second one, whose line feed is
  // drawn as a space.
  app.history_search = HistorySearch{"bui", {"other", "build\na shop"}, {1}, 0};
  auto backend = draw_layer(app, kSearchRow, kInput);
  EXPECT_EQ(row(*backend, 20), prompt_row(" history: bui  build a shop", "1/1 matches"));
  // The query ends at column 14 and two spaces follow, so column 18 lies inside the previewed
  // entry.
  EXPECT_TRUE(cell(*backend, 18, 20).modifier.contains(toolkit::Modifier::italic()));
  EXPECT_EQ(cell(*backend, 18, 20).fg, kDark[Role::Muted]);

  app.history_search = HistorySearch{"nope", {"other"}, {}, 0};
  backend = draw_layer(app, kSearchRow, kInput);
  EXPECT_EQ(row(*backend, 20), prompt_row(" history: nope", "no matches"));
}

TEST(SlashPopup, ListsCommandsAboveTheInputWithTheHighlightMarked) {
  App app = chat_app();
  app.input = "/pla";
  app.cursor = app.input.size();
  auto backend = draw_layer(app, kSearchRow, kInput);
  const int top = find_row(*backend, "slash commands · 1/");
  ASSERT_GE(top, 0);
  // The bottom border covers the search row, directly above the input at row 21.
  EXPECT_EQ(find_row(*backend, "└"), 20);
  EXPECT_NE(row(*backend, top + 1).find("│ › /plan skip|add|veto|up|down <id>  "), std::string::npos)
      << row(*backend, top + 1);
  EXPECT_EQ(cell(*backend, 6, top + 1).fg, kDark[Role::AccentBright]);
  EXPECT_EQ(cell(*backend, 2, top).fg, kDark[Role::Border]);
}

TEST(MentionPopup, HidesTheSlashPopupAndSearchesHideBoth) {
  App app = chat_app();
  app.mention_files = std::vector<std::string>{"src/main.rs", "README.md"};
  app.input = "/plan @";
  app.cursor = app.input.size();
  auto backend = draw_layer(app, kSearchRow, kInput);
  const int top = find_row(*backend, "files · 1/2 · ↑↓");
  ASSERT_GE(top, 0);
  EXPECT_EQ(find_row(*backend, "slash commands"), -1);
  EXPECT_GE(find_row(*backend, "│ › @"), 0);
  EXPECT_GE(find_row(*backend, "│   @"), 0);

  // The input and file list stay as they were, so the open search alone makes the popup disappear.
  app.transcript_search = TranscriptSearch{};
  backend = draw_layer(app, kSearchRow, kInput);
  EXPECT_EQ(find_row(*backend, "files"), -1);
}

}  // namespace
}  // namespace tolvar::tui::render
