/*
 * Draws complete frames at chosen sizes and checks how the title bar, conversation, panel,
 * composer and overlays share the screen, and what replaces them when the terminal is too small.
 * The height functions, the title line and the number parser are also called directly, where exact
 * limits are easier to pin. Time is passed in as a value, so the stall check needs no waiting.
 */
#include "tui/render/screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dark_theme.hpp"
#include "frame_fixture.hpp"
#include "spans_text.hpp"
#include "support/scoped_lang.hpp"
#include "tui/app/transcript.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/title_bar.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui {
namespace {

using render::Role;
using render::testing::cell;
using render::testing::chat_app;
using render::testing::draw;
using render::testing::find_row;
using render::testing::kDark;
using render::testing::line_text;
using render::testing::row;

TEST(Frame, TheStartScreenNeeds40By12) {
  test_support::ScopedLang lang(i18n::Lang::En);
  App app;
  app.lang = i18n::Lang::En;
  const auto small = draw(app, {40, 11});
  // The three-line notice is centred both ways: (11 - 3) / 2 puts it on row 4, and its
  // 18-character first line starts at (40 - 18) / 2 = 11, the column whose colour is read below.
  EXPECT_EQ(row(*small, 4), "           Terminal too small");
  EXPECT_EQ(row(*small, 5), "        Resize to at least 40×12");
  EXPECT_EQ(row(*small, 6), "               now 40×11");
  EXPECT_EQ(cell(*small, 11, 4).fg, kDark[Role::Warning]);
  EXPECT_TRUE(cell(*small, 11, 4).modifier.contains(toolkit::Modifier::bold()));
  EXPECT_EQ(cell(*small, 8, 5).fg, kDark[Role::Muted]);
  const auto fits = draw(app, {40, 12});
  // find_row gives -1 when no row holds the text, so 0 is a real match on the top row.
  EXPECT_EQ(find_row(*fits, "Terminal too small"), -1);
  EXPECT_GE(find_row(*fits, "Tolvar"), 0);
}

TEST(Frame, TheChatScreenNeeds40By10) {
  test_support::ScopedLang lang(i18n::Lang::En);
  App app = chat_app();
  // One column short is enough for the notice, however tall the terminal is; it also takes the
  // cursor away.
  const auto narrow = draw(app, {39, 50});
  EXPECT_EQ(row(*narrow, 23), "          Terminal too small");
  EXPECT_EQ(row(*narrow, 24), "       Resize to at least 40×10");
  EXPECT_EQ(row(*narrow, 25), "               now 39×50");
  EXPECT_FALSE(narrow->cursor());
  const auto fits = draw(app, {40, 10});
  EXPECT_EQ(find_row(*fits, "Terminal too small"), -1);
  EXPECT_EQ(find_row(*fits, " Tolvar 1.0.40 "), 0);
}

TEST(Frame, TheTooSmallNoticeSitsInTheMiddleOfLowAreas) {
  test_support::ScopedLang lang(i18n::Lang::En);
  // Two rows cannot hold the three lines of the notice; the first two stay and the line with the
  // current size is lost.
  toolkit::Buffer buffer(toolkit::Rect{0, 0, 60, 2});
  render::draw_too_small(buffer, buffer.area(), 40, 10);
  EXPECT_NE(buffer.row_text(0).find("Terminal too small"), std::string::npos);
  EXPECT_NE(buffer.row_text(1).find("Resize to at least 40×10"), std::string::npos);
}

TEST(Layout, InputRegionGrowsWithTheComposerUpToEightRows) {
  App app = chat_app();
  // An empty composer still takes one text row, and the region adds two: 1 + 2 = 3, and five lines
  // give 7.
  EXPECT_EQ(render::input_region_height(app, 56, 30), 3);
  app.input = "one\ntwo\nthree\nfour\nfive";
  EXPECT_EQ(render::input_region_height(app, 56, 30), 7);
  app.input += "\nsix";
  EXPECT_EQ(render::input_region_height(app, 56, 30), 8);
  app.input = std::string(53 * 5, 'x');  // five rows at 56 - 3 columns
  EXPECT_EQ(render::input_region_height(app, 56, 30), 7);
  app.active_gate = UiGate::DocsConfirm;  // the gate's prompt tag takes four more columns
  // Four columns fewer leave 49, so the 265 characters need six rows instead of five, and 6 + 2 =
  // 8.
  EXPECT_EQ(render::input_region_height(app, 56, 30), 8);
  app.input = "a\nb\nc\nd\ne\nf";
  EXPECT_EQ(render::input_region_height(app, 56, 10), 7);  // at most the column less three rows
}

TEST(Layout, PanelHeightLeavesRoomAndStopsAtTwelve) {
  EXPECT_EQ(render::panel_region_height(0, 3, 30), 0);
  // The rule above the panel takes a row of its own, so four lines need five; with no lines there
  // is no rule either.
  EXPECT_EQ(render::panel_region_height(4, 3, 30), 5);
  EXPECT_EQ(render::panel_region_height(20, 3, 30), 12);
  EXPECT_EQ(render::panel_region_height(20, 3, 14), 6);
  // The composer leaves four of the twelve rows and the panel gets none of them: on a low screen
  // it gives way completely.
  EXPECT_EQ(render::panel_region_height(20, 8, 12), 0);
}

TEST(Frame, TwentyPanelLinesOnThirtyRowsShowTenAndTheOverflowLine) {
  App app = chat_app();
  // 19 steps and the plan header make the 20 panel lines.
  for (int i = 1; i <= 19; ++i) {
    app.plan_rows.push_back(PlanRow{std::to_string(i), "step " + std::to_string(i), "pending", ""});
  }
  const auto backend = draw(app, {60, 30});
  // Title, chat area, 12 panel rows, the search row, a 3-row input region.
  const int rule = find_row(*backend, "────");
  ASSERT_EQ(rule, 30 - 3 - 1 - 12);
  EXPECT_EQ(cell(*backend, 2, rule).fg, kDark[Role::Border]);
  EXPECT_EQ(row(*backend, rule + 1), "   Plan 0/19");
  EXPECT_EQ(row(*backend, rule + 10), "    [ ] step 9");
  // Of the 12 rows one is the rule and one this notice, which leaves ten for the header and nine
  // steps; 20 - 10 = 10 lines are hidden.
  EXPECT_EQ(row(*backend, rule + 11), "    … +10 · scroll up or /plan for all");
  EXPECT_EQ(cell(*backend, 4, rule + 11).fg, kDark[Role::Muted]);
  EXPECT_EQ(row(*backend, 0).substr(0, 2), "  ");  // the side margins stay blank
}

TEST(Frame, TheGateCardShowsInThePanel) {
  App app = chat_app();
  app.active_gate = UiGate::DocsConfirm;
  app.gate_choice = agent::state::GateChoice::standard(agent::state::Gate::DocsConfirm);
  const auto backend = draw(app, {80, 24});
  EXPECT_GE(find_row(*backend, "  ▸ 1. "), 0);
  EXPECT_GE(find_row(*backend, "↑↓ to choose"), 0);
}

// The Chinese help by the one wrapping rule, at 80 and 120 columns: no row
// starts with closing punctuation or ends with opening punctuation, no row runs into the border uncut, and a key column of Chinese
// placeholders lines its descriptions up with the others.
TEST(Frame, TheChineseHelpWrapsByTheRulesOfChineseText) {
  for (const i18n::Lang lang : {i18n::Lang::ZhCn, i18n::Lang::ZhTw}) {
    for (const std::uint16_t width : {80, 120}) {
      SCOPED_TRACE(std::string(i18n::code(lang)) + " " + std::to_string(width));
      test_support::ScopedLang scoped(lang);
      App app = chat_app();
      app.lang = lang;
      app.help_open = true;
      // The height leaves room for the help in a single draw, so the loop below can walk it
      // without scrolling.
      const auto backend = draw(app, {width, 400});
      const int top = find_row(*backend, "┌");
      const int bottom = find_row(*backend, "└");
      ASSERT_GE(top, 0);
      ASSERT_GT(bottom, top + 20);
      std::size_t run_column = 0;
      std::size_t goal_column = 0;
      for (int y = top + 1; y < bottom; ++y) {
        const std::string line = row(*backend, static_cast<std::uint16_t>(y));
        const std::size_t left = line.find("│");
        const std::size_t right = line.rfind("│");
        // Equal positions would mean a single border on the row, and the subtraction below would
        // then go wrong.
        ASSERT_NE(left, right) << line;
        // The offsets are in bytes, and the border character takes three of them.
        const std::string inner = line.substr(left + 3, right - left - 3);
        const std::size_t first = inner.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string_view rest = std::string_view(inner).substr(first);
        for (const std::string_view closing : {"，", "。", "、", "：", "；", "）", "」", "》", "！", "？"})
          EXPECT_FALSE(rest.starts_with(closing)) << "a row starts with " << closing << ": " << inner;
        for (const std::string_view opening : {"（", "「", "《"}) {
          // The row is padded with spaces up to the border, so they have to go before its last
          // character can be judged.
          std::string trimmed = inner;
          while (trimmed.ends_with(' ')) trimmed.pop_back();
          EXPECT_FALSE(trimmed.ends_with(opening)) << "a row ends with " << opening << ": " << inner;
        }
        // At least one blank column stays in front of the border unless the row was cut with an
        // ellipsis.
        EXPECT_TRUE(inner.ends_with(" ") || inner.ends_with("…")) << "runs into the border: " << inner;
        // Gives the display column where the description after a key begins, or 0 when the row
        // does not start with that key. The first double space after the key marks the gap, as a
        // placeholder may hold single spaces. The result is a display width because a Chinese
        // character takes three bytes but two columns, so byte offsets would not line up.
        const auto column_of = [&](std::string_view key) -> std::size_t {
          if (!rest.starts_with(key)) return 0;
          const std::size_t gap = inner.find("  ", first + key.size());
          const std::size_t text = gap == std::string::npos ? gap : inner.find_first_not_of(' ', gap);
          return text == std::string::npos ? 0 : toolkit::display_width(std::string_view(inner).substr(0, text));
        };
        // The space after the name keeps longer names with the same beginning from matching.
        if (const std::size_t at = column_of("/run "); at != 0) run_column = at;
        if (const std::size_t at = column_of("/goal "); at != 0) goal_column = at;
      }
      // If neither row were found, both columns would be 0 and the comparison below would pass
      // without checking anything.
      EXPECT_NE(run_column, 0u);
      EXPECT_EQ(run_column, goal_column) << "the descriptions of /run and /goal start in different columns";
    }
  }
}

TEST(TitleBar, PlaceholderAndOfflineWhenNothingIsSet) {
  App app = chat_app();
  app.status_line = "idle";
  const toolkit::Line line = render::title_bar_line(app, kDark, Instant{});
  EXPECT_EQ(line_text(line), " Tolvar 1.0.40 · <workspace> · offline · idle ");
  // Four parts and the three separators between them make seven spans, so the status is at index
  // 6.
  ASSERT_EQ(line.spans.size(), 7U);
  EXPECT_EQ(line.spans[0].style.fg, kDark[Role::AccentBright]);
  EXPECT_EQ(line.spans[1].style.fg, kDark[Role::Border]);
  EXPECT_EQ(line.spans[2].style.fg, kDark[Role::Muted]);
  EXPECT_EQ(line.spans[6].style.fg, kDark[Role::Accent]);

  app.workspace_label = "shop";
  app.backend = "codex";
  EXPECT_EQ(line_text(render::title_bar_line(app, kDark, Instant{})), " Tolvar 1.0.40 · shop · codex · idle ");
}

TEST(TitleBar, TheStatusKeepsItsRoomAtEightyColumns) {
  App app = chat_app();
  app.workspace_label = "a-long-workspace-name";
  app.backend = "offline";
  app.status_line = "● offline · ●●●●●●●●● 9/9 · [fail] 门禁未通过（79/100）";
  struct Case {
    std::size_t width;
    std::string text;
  };
  // Parts are dropped whole, backend first and then workspace. The full line is 107 columns wide
  // and loses the backend at 100, which leaves 97; at 76 the workspace goes too, which leaves 73.
  // The status is kept in full each time.
  const Case cases[] = {
      {200, " Tolvar 1.0.40 · a-long-workspace-name · offline · ● offline · ●●●●●●●●● 9/9 · [fail] 门禁未通过（79/100） "},
      {100, " Tolvar 1.0.40 · a-long-workspace-name · ● offline · ●●●●●●●●● 9/9 · [fail] 门禁未通过（79/100） "},
      {76, " Tolvar 1.0.40 · ● offline · ●●●●●●●●● 9/9 · [fail] 门禁未通过（79/100） "},
  };
  for (const Case& c : cases) EXPECT_EQ(line_text(render::title_bar_line(app, kDark, Instant{}, c.width)), c.text) << c.width;
  // Drawn at 80 columns the verdict is whole.
  const auto backend = draw(app, {80, 24});
  EXPECT_NE(row(*backend, 0).find("[fail] 门禁未通过（79/100）"), std::string::npos) << row(*backend, 0);
}

TEST(TitleBar, AStalledTurnTurnsTheStatusRed) {
  App app = chat_app();
  app.agentic_in_flight = true;
  const Instant start{};
  app.last_activity = start;
  EXPECT_EQ(render::title_bar_line(app, kDark, start + std::chrono::seconds(59)).spans[6].style.fg,
            kDark[Role::Accent]);
  // The limit is inclusive: 59 seconds without activity is still normal, 60 is a stall.
  EXPECT_EQ(render::title_bar_line(app, kDark, start + std::chrono::seconds(60)).spans[6].style.fg, kDark[Role::Error]);
  // A running tool suspends the stall colour, even after ten minutes of silence.
  app.tool_running = true;
  EXPECT_EQ(render::title_bar_line(app, kDark, start + std::chrono::seconds(600)).spans[6].style.fg,
            kDark[Role::Accent]);
}

TEST(Frame, APageHidesTheHelp) {
  test_support::ScopedLang lang(i18n::Lang::En);
  App app = chat_app();
  app.help_open = true;
  app.page = App::TextPage{"Status", {"all good"}, 0, 0};
  const auto backend = draw(app, {80, 30});
  EXPECT_GE(find_row(*backend, "Status 1-1 of 1 · 100%"), 0);
  EXPECT_EQ(find_row(*backend, "Help"), -1);
  EXPECT_FALSE(backend->cursor());
  // help_open was never cleared, so closing the page brings the help back.
  app.page.reset();
  const auto help = draw(app, {80, 30});
  EXPECT_GE(find_row(*help, "Help — slash commands & keys"), 0);
}

TEST(Frame, TheConversationAndComposerShow) {
  App app = chat_app();
  push_message(app, ChatRole::You, "build a shop");
  app.input = "next";
  const auto backend = draw(app, {60, 14});
  // Row 0 belongs to the title bar, so the message can be on row 1 at the earliest.
  EXPECT_GE(find_row(*backend, "build a shop"), 1);
  EXPECT_GE(find_row(*backend, "next"), 0);
  EXPECT_TRUE(backend->cursor());
}

TEST(ParseDecimalU32, AcceptsTrimmedDigitsWithOnePlus) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> expected;
  };
  // The largest 32-bit value is accepted and the next one refused, as is a number too long even
  // for 64 bits. White space is allowed around the digits but not between them, and "0" gives the
  // value 0, which differs from no value.
  const Case cases[] = {
      {"6800", 6800},     {" 7000\n", 7000},
      {"+12", 12},        {"4294967295", 4294967295U},
      {"4294967296", {}}, {"99999999999999999999", {}},
      {"", {}},           {"  ", {}},
      {"+", {}},          {"-", {}},
      {"-1", {}},         {"++1", {}},
      {"12a", {}},        {"1 2", {}},
      {"0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(render::parse_decimal_u32(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tolvar::tui
