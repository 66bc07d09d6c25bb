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
  EXPECT_EQ(row(*small, 4), "           Terminal too small");
  EXPECT_EQ(row(*small, 5), "        Resize to at least 40×12");
  EXPECT_EQ(row(*small, 6), "               now 40×11");
  EXPECT_EQ(cell(*small, 11, 4).fg, kDark[Role::Warning]);
  EXPECT_TRUE(cell(*small, 11, 4).modifier.contains(toolkit::Modifier::bold()));
  EXPECT_EQ(cell(*small, 8, 5).fg, kDark[Role::Muted]);
  const auto fits = draw(app, {40, 12});
  EXPECT_EQ(find_row(*fits, "Terminal too small"), -1);
  EXPECT_GE(find_row(*fits, "Tolvar"), 0);
}

TEST(Frame, TheChatScreenNeeds40By10) {
  test_support::ScopedLang lang(i18n::Lang::En);
  App app = chat_app();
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
  toolkit::Buffer buffer(toolkit::Rect{0, 0, 60, 2});
  render::draw_too_small(buffer, buffer.area(), 40, 10);
  EXPECT_NE(buffer.row_text(0).find("Terminal too small"), std::string::npos);
  EXPECT_NE(buffer.row_text(1).find("Resize to at least 40×10"), std::string::npos);
}

TEST(Layout, InputRegionGrowsWithTheComposerUpToEightRows) {
  App app = chat_app();
  EXPECT_EQ(render::input_region_height(app, 56, 30), 3);
  app.input = "one\ntwo\nthree\nfour\nfive";
  EXPECT_EQ(render::input_region_height(app, 56, 30), 7);
  app.input += "\nsix";
  EXPECT_EQ(render::input_region_height(app, 56, 30), 8);
  app.input = std::string(53 * 5, 'x');  // five rows at 56 - 3 columns
  EXPECT_EQ(render::input_region_height(app, 56, 30), 7);
  app.active_gate = UiGate::DocsConfirm;  // the gate's prompt tag takes four more columns
  EXPECT_EQ(render::input_region_height(app, 56, 30), 8);
  app.input = "a\nb\nc\nd\ne\nf";
  EXPECT_EQ(render::input_region_height(app, 56, 10), 7);  // at most the column less three rows
}

TEST(Layout, PanelHeightLeavesRoomAndStopsAtTwelve) {
  EXPECT_EQ(render::panel_region_height(0, 3, 30), 0);
  EXPECT_EQ(render::panel_region_height(4, 3, 30), 5);
  EXPECT_EQ(render::panel_region_height(20, 3, 30), 12);
  EXPECT_EQ(render::panel_region_height(20, 3, 14), 6);
  EXPECT_EQ(render::panel_region_height(20, 8, 12), 0);
}

TEST(Frame, TwentyPanelLinesOnThirtyRowsShowTenAndTheOverflowLine) {
  App app = chat_app();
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

TEST(TitleBar, PlaceholderAndOfflineWhenNothingIsSet) {
  App app = chat_app();
  app.status_line = "idle";
  const toolkit::Line line = render::title_bar_line(app, kDark, Instant{});
  EXPECT_EQ(line_text(line), " Tolvar 1.0.40 · <workspace> · offline · idle ");
  ASSERT_EQ(line.spans.size(), 7U);
  EXPECT_EQ(line.spans[0].style.fg, kDark[Role::AccentBright]);
  EXPECT_EQ(line.spans[1].style.fg, kDark[Role::Border]);
  EXPECT_EQ(line.spans[2].style.fg, kDark[Role::Muted]);
  EXPECT_EQ(line.spans[6].style.fg, kDark[Role::Accent]);

  app.workspace_label = "shop";
  app.backend = "codex";
  EXPECT_EQ(line_text(render::title_bar_line(app, kDark, Instant{})), " Tolvar 1.0.40 · shop · codex · idle ");
}

TEST(TitleBar, AStalledTurnTurnsTheStatusRed) {
  App app = chat_app();
  app.agentic_in_flight = true;
  const Instant start{};
  app.last_activity = start;
  EXPECT_EQ(render::title_bar_line(app, kDark, start + std::chrono::seconds(59)).spans[6].style.fg,
            kDark[Role::Accent]);
  EXPECT_EQ(render::title_bar_line(app, kDark, start + std::chrono::seconds(60)).spans[6].style.fg, kDark[Role::Error]);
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
  app.page.reset();
  const auto help = draw(app, {80, 30});
  EXPECT_GE(find_row(*help, "Help — slash commands & keys"), 0);
}

TEST(Frame, TheConversationAndComposerShow) {
  App app = chat_app();
  push_message(app, ChatRole::You, "build a shop");
  app.input = "next";
  const auto backend = draw(app, {60, 14});
  EXPECT_GE(find_row(*backend, "build a shop"), 1);
  EXPECT_GE(find_row(*backend, "next"), 0);
  EXPECT_TRUE(backend->cursor());
}

TEST(ParseDecimalU32, AcceptsTrimmedDigitsWithOnePlus) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> expected;
  };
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
