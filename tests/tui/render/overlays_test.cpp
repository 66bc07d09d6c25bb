/*
 * Draws a whole App onto an in-memory backend and reads the rows and cells back to check the page
 * and help overlays, while the rectangle and line builders are called directly. Drawing also
 * writes the scroll limits, max_scroll and help_scroll_max, back into the App, so a limit means
 * something only after a draw. The help helpers build on that: one collects the rows over
 * successive draws, and the others strip borders and spaces so that descriptions can be found
 * wherever they wrap.
 */
#include "tui/render/overlays.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dark_theme.hpp"
#include "frame_fixture.hpp"
#include "spans_text.hpp"
#include "i18n/catalog.hpp"
#include "support/scoped_lang.hpp"
#include "tui/completion/slash_table.hpp"

namespace tolvar::tui::render {
namespace {

using testing::cell;
using testing::chat_app;
using testing::draw;
using testing::find_row;
using testing::kDark;
using testing::line_text;
using testing::row;

// The lines count from 1, so the text of a row can be compared with the range in the title.
// max_scroll is left alone here because the draw fills it in.
App::TextPage page_of(std::size_t lines, std::size_t scroll = 0) {
  App::TextPage page;
  page.title = "Runs";
  for (std::size_t i = 1; i <= lines; ++i) page.lines.push_back("line " + std::to_string(i));
  page.scroll = scroll;
  return page;
}

TEST(CenteredRect, TakesTheShareOfEachSideInTheMiddle) {
  // 72% of 100 columns is 72, leaving 28 and so 14 on the left; 80% of 40 rows is 32, leaving 8
  // and so 4 above.
  EXPECT_EQ(centered_rect(toolkit::Rect{0, 0, 100, 40}, 72, 80), (toolkit::Rect{14, 4, 72, 32}));
  EXPECT_EQ(centered_rect(toolkit::Rect{0, 0, 60, 25}, 88, 88).height, 22);
}

TEST(PageOverlay, AHundredRowsScrolledPastTheEndShowTheLastTwenty) {
  test_support::ScopedLang lang(i18n::Lang::En);
  App app = chat_app();
  app.page = page_of(100, 90);
  const auto backend = draw(app, {60, 25});  // a 22-row box: 20 rows inside
  // 100 rows less the 20 visible ones gives 80. The page is drawn from there although scroll says
  // 90, hence the range 81-100.
  EXPECT_EQ(app.page->max_scroll, 80U);
  EXPECT_EQ(app.page->scroll, 90U);  // the draw leaves the position itself alone
  const int top = find_row(*backend, "┌Runs 81-100 of 100 · 100% ↑↓/PgUp PgDn scroll ");
  ASSERT_GE(top, 0);
  // The box's left edge is column 4; the chat screen below shows left of it.
  EXPECT_EQ(cell(*backend, 4, top + 1).symbol, "│");
  EXPECT_NE(row(*backend, top + 1).find("│line 81 "), std::string::npos) << row(*backend, top + 1);
  EXPECT_EQ(cell(*backend, 4, top + 20).symbol, "│");
  EXPECT_NE(row(*backend, top + 20).find("│line 100 "), std::string::npos) << row(*backend, top + 20);
  // The 20 inner rows are top + 1 to top + 20, so the bottom border falls on top + 21.
  EXPECT_NE(row(*backend, top + 21).find("└"), std::string::npos);
  EXPECT_EQ(cell(*backend, 4, top).fg, kDark[Role::Faint]);
  EXPECT_TRUE(cell(*backend, 5, top).fg.is_reset());  // the title keeps the terminal's colours
}

TEST(PageOverlay, TitlesForEmptyAndFittingPagesAndEmptyLinesKeepTheirRow) {
  test_support::ScopedLang lang(i18n::Lang::En);
  App app = chat_app();
  app.page = App::TextPage{"Lessons", {}, 0, 0};
  auto backend = draw(app, {60, 25});
  EXPECT_GE(find_row(*backend, "┌Lessons (empty) ─"), 0);

  // The third value is the scroll position: 5 is past the end of three lines, yet all of them show
  // because the limit is 0.
  app.page = App::TextPage{"Team", {"first", "", "third"}, 5, 0};
  backend = draw(app, {60, 25});
  const int top = find_row(*backend, "┌Team 1-3 of 3 · 100% ─");
  ASSERT_GE(top, 0);
  EXPECT_EQ(app.page->max_scroll, 0U);
  EXPECT_NE(row(*backend, top + 1).find("│first"), std::string::npos);
  // The empty string keeps a row of its own; were it dropped, "third" would move up to this one.
  EXPECT_EQ(row(*backend, top + 2).find("third"), std::string::npos);
  EXPECT_NE(row(*backend, top + 3).find("│third"), std::string::npos);
}

TEST(PageOverlay, LongLinesWrapAtTheBoxWidthLessFour) {
  test_support::ScopedLang lang(i18n::Lang::En);
  App app = chat_app();
  app.page = App::TextPage{"Wide", {std::string(100, 'w')}, 0, 0};
  const auto backend = draw(app, {60, 25});  // a 52-column box wraps at 48
  // The title counts wrapped rows, not source lines: 100 characters at 48 a row make 48 + 48 + 4,
  // so three.
  EXPECT_GE(find_row(*backend, "┌Wide 1-3 of 3 · 100%"), 0);
  EXPECT_GE(find_row(*backend, "│" + std::string(48, 'w') + "  │"), 0);
}

TEST(HelpOverlay, ChatHelpHas95LinesWhichWrapTo112RowsScrolledIn30) {
  App app = chat_app();
  EXPECT_EQ(help_lines(app, kDark).size(), 95U);
  const auto backend = draw(app, {100, 40});
  EXPECT_EQ(app.help_scroll_max, 0);  // closed: not drawn
  app.help_open = true;
  const auto open = draw(app, {100, 40});
  // The box takes 32 of the 40 rows and its borders two, so 30 rows are visible and 112 - 30 = 82
  // is the furthest scroll.
  EXPECT_EQ(app.help_scroll_max, 82);  // 112 rows at 69 of the box's 70 inner columns
  const int top = find_row(*open, "Help — slash commands & keys  · 1-30/112 · ↑↓ scroll");
  ASSERT_GE(top, 0);
  EXPECT_EQ(find_row(*open, "└") - top, 31);
  EXPECT_EQ(cell(*open, 15, top + 1).fg, kDark[Role::Info]);

  // A position past the limit of 82 is drawn as the limit, so the last 30 rows show, 83 to 112.
  app.help_scroll = 200;
  const auto end = draw(app, {100, 40});
  EXPECT_GE(find_row(*end, "· 83-112/112 ·"), 0);
  EXPECT_GE(find_row(*end, "Esc"), 0);
}

// The help's rows inside the box, read from the top to the end: the first
// screen whole, then each step of scroll adds the one row it brings in at
// the bottom.
std::vector<std::string> help_rows(App& app, toolkit::Size size) {
  std::vector<std::string> rows;
  // This first draw is only there to set help_scroll_max, which depends on the size and the
  // language; the loop bound below would be stale without it.
  app.help_scroll = 0;
  draw(app, size);
  const std::size_t largest = app.help_scroll_max;
  for (std::size_t scroll = 0; scroll <= largest; ++scroll) {
    app.help_scroll = static_cast<std::uint16_t>(scroll);
    const auto backend = draw(app, size);
    const int top = find_row(*backend, "┌");
    const int bottom = find_row(*backend, "└");
    // An empty result tells the caller that no box was found; it asserts on that before searching
    // the rows.
    if (top < 0 || bottom <= top) return {};
    // With 30 visible rows and a limit of 82, the first pass gives 30 rows and the later ones 82
    // more, 112 in all with none repeated.
    for (int y = scroll == 0 ? top + 1 : bottom - 1; y < bottom; ++y) rows.push_back(row(*backend, y));
  }
  return rows;
}

// The rows joined with the box's borders and all spaces taken out.
std::string joined_without_spaces(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      // The border character is three bytes in UTF-8: two are skipped here and the third by the
      // loop's own increment.
      if (r.compare(i, 3, "│") == 0) {
        i += 2;
        continue;
      }
      if (r[i] != ' ') out += r[i];
    }
  }
  return out;
}

// Wrapping may drop a space or add an indent, so both the description and the joined rows lose
// their spaces before they are compared.
std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) if (c != ' ') out += c;
  return out;
}

TEST(HelpOverlay, EveryDescriptionIsReachableWholeAndNoEnglishWordIsSplitAcrossRows) {
  for (const i18n::Lang lang : {i18n::Lang::En, i18n::Lang::ZhCn, i18n::Lang::ZhTw}) {
    test_support::ScopedLang scoped(lang);
    for (const toolkit::Size size : {toolkit::Size{80, 24}, toolkit::Size{120, 40}, toolkit::Size{200, 50}}) {
      App app = chat_app();
      app.lang = lang;
      app.help_open = true;
      const std::vector<std::string> rows = help_rows(app, size);
      ASSERT_FALSE(rows.empty());
      const std::string whole = joined_without_spaces(rows);
      std::vector<std::string> descriptions;
      for (const SlashCommand& command : slash_commands())
        descriptions.emplace_back(i18n::t_in(lang, command.help_key));
      for (const char* key : {"tui.help.edit.newline_ctrlj", "tui.help.edit.esc", "tui.help.key.scroll"})
        descriptions.emplace_back(i18n::t_in(lang, key));
      for (const std::string& description : descriptions) {
        EXPECT_NE(whole.find(without_spaces(description)), std::string::npos)
            << "cut at " << size.width << "x" << size.height << ": " << description;
      }
      // Chinese text may break between any two characters, so the whole-word rule is checked for
      // English only.
      if (lang != i18n::Lang::En) continue;
      // Each word of a description sits whole on one row of the box.
      for (const std::string& description : descriptions) {
        std::size_t start = 0;
        while (start < description.size()) {
          std::size_t end = description.find(' ', start);
          if (end == std::string::npos) end = description.size();
          const std::string word = description.substr(start, end - start);
          // After the last word this is one past the size, which ends the loop.
          start = end + 1;
          // A single character cannot be split, and the empty word between two adjacent spaces
          // would match every row.
          if (word.size() < 2) continue;
          bool whole_on_a_row = false;
          // The joined text cannot show a split word, since joining mends it; that is why the rows
          // are searched one at a time.
          for (const std::string& r : rows) whole_on_a_row = whole_on_a_row || r.find(word) != std::string::npos;
          EXPECT_TRUE(whole_on_a_row) << "\"" << word << "\" split at " << size.width << " columns";
        }
      }
    }
  }
}

TEST(HelpOverlay, StartScreenHelpHasEightLinesAndAPlainTitle) {
  App app;
  app.lang = i18n::Lang::En;
  app.help_open = true;
  const auto lines = help_lines(app, kDark);
  ASSERT_EQ(lines.size(), 8U);
  EXPECT_EQ(line_text(lines[2]), " Navigation");
  EXPECT_EQ(line_text(lines[4]), "  Enter                  confirm — saves to ~/.tolvar/config.toml");
  const auto backend = draw(app, {100, 40});
  EXPECT_GE(find_row(*backend, "┌ Help — first-launch picker ─"), 0);
  // All eight lines fit in the box, so there is nothing to scroll and the title carries no range.
  EXPECT_EQ(app.help_scroll_max, 0);
}

TEST(HelpGroup, KeysArePaddedTo22CharactersAndHintsFollowTheName) {
  std::vector<toolkit::Line> lines;
  push_help_group(lines, "Group", {{"↑ / ↓", "move"}, {std::string(30, 'k'), "long"}}, kDark);
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(line_text(lines[0]), " Group");
  // Padding counts characters, not bytes: the key has 5 characters in 9 bytes, so 17 spaces bring
  // it to 22, and one more separates it from the hint.
  EXPECT_EQ(lines[1].spans[0].content, "  ↑ / ↓" + std::string(17, ' ') + " ");
  EXPECT_EQ(lines[1].spans[0].style.fg, kDark[Role::Warning]);
  EXPECT_EQ(lines[1].spans[1].style.fg, kDark[Role::Muted]);
  // A key longer than 22 characters is neither cut nor padded; only the separating space follows.
  EXPECT_EQ(lines[2].spans[0].content, "  " + std::string(30, 'k') + " ");
  // Each group ends with a line without spans, which is why code that reads spans[0] must check
  // for an empty line first.
  EXPECT_TRUE(lines[3].spans.empty());

  App app = chat_app();
  bool found = false;
  for (const auto& line : help_lines(app, kDark)) {
    if (!line.spans.empty() && line.spans[0].content.starts_with("  /plan skip|add|veto|up|down <id>")) found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tolvar::tui::render
