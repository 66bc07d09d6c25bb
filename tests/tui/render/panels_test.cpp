/*
 * Builds App values by hand and checks the lines that plan_panel_lines makes of them: the gate
 * card, the plan, the team and the team review. Most checks flatten the styled lines to plain
 * text, and some look into single spans for colour and weight. The statuses and verdicts of the
 * team rows are also checked at their source, by calling team_roster on the same App.
 */
#include "tui/render/panels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dark_theme.hpp"
#include "spans_text.hpp"
#include "tui/render/one_line.hpp"

namespace tolvar::tui::render {
namespace {

using testing::kDark;
using testing::line_texts;

// The cursor is stored as given, without a bound, so a caller can place it past the last option.
App gate_app(std::size_t selected) {
  App app;
  app.gate_choice = agent::state::GateChoice::standard(agent::state::Gate::DocsConfirm);
  app.gate_choice_cursor = selected;
  return app;
}

// PlanRow takes its title before status and seat; the parameters here are in another order so that
// the title can have a default.
PlanRow step(std::string id, std::string status, std::string seat, std::string title = "a step") {
  return PlanRow{std::move(id), std::move(title), std::move(status), std::move(seat)};
}

// The verdict flag comes second here but after the three lists in CriticVerdict, so that a short
// review can leave the lists out.
agent::events::CriticVerdict review(std::string seat, bool accepts, std::vector<std::string> findings = {},
                                    std::vector<std::string> fixes = {}, std::vector<std::string> remarks = {}) {
  return agent::events::CriticVerdict{std::move(seat), std::move(findings), std::move(fixes), std::move(remarks),
                                      accepts, {}};
}

TEST(GateCardPanel, ASelectionPastTheLastOptionMarksTheLastOne) {
  // Three options have the indexes 0 to 2; cursor 5 is drawn as index 2, the option numbered 3.
  const App app = gate_app(5);
  ASSERT_TRUE(app.gate_choice);
  ASSERT_EQ(app.gate_choice->options.size(), 3U);
  const auto lines = plan_panel_lines(app, kDark);
  const auto rows = line_texts(lines);
  // One heading row, three options and the key hint make five.
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_TRUE(rows[1].starts_with("    1. ")) << rows[1];
  EXPECT_TRUE(rows[3].starts_with("  ▸ 3. ")) << rows[3];
  EXPECT_EQ(rows[2].find("▸"), std::string::npos);
  EXPECT_EQ(lines[3].spans[1].style.fg, kDark[Role::AccentBright]);
  EXPECT_TRUE(lines[3].spans[1].style.add.contains(toolkit::Modifier::bold()));
  EXPECT_EQ(lines[1].spans[1].style.fg, kDark[Role::Text]);
  EXPECT_EQ(rows[4], "  ↑↓ to choose · number keys to pick · Enter to confirm · or just type your feedback");
  EXPECT_EQ(lines[0].spans[0].style.fg, kDark[Role::Warning]);
}

TEST(GateCardPanel, TypingGivesWayToThePlanOrToNothing) {
  App app = gate_app(0);
  // One typed character hides the card although gate_choice is still set; with no plan rows
  // either, the panel is empty.
  app.input = "x";
  EXPECT_TRUE(plan_panel_lines(app, kDark).empty());
  app.plan_rows = {step("s1", "pending", "")};
  const auto rows = line_texts(plan_panel_lines(app, kDark));
  ASSERT_FALSE(rows.empty());
  // Without an active step the header stops after the count.
  EXPECT_EQ(rows[0], " Plan 0/1");
}

TEST(PlanSection, HeaderCountsDoneStepsAndNamesTheActiveOne) {
  App app;
  app.plan_rows = {step("1", "done", ""), step("2", "done", ""), step("3", "active", ""), step("4", "pending", ""),
                   step("5", "blocked", "")};
  auto lines = plan_panel_lines(app, kDark);
  auto rows = line_texts(lines);
  ASSERT_EQ(rows.size(), 6U);
  // 2/5 counts the done steps only, not the blocked one; step 3/5 points at the active row, third
  // in the list.
  EXPECT_EQ(rows[0], " Plan 2/5 · step 3/5 · running");
  EXPECT_EQ(rows[1], "  [✓] a step");
  EXPECT_EQ(rows[3], "  [~] a step");
  EXPECT_EQ(rows[4], "  [ ] a step");
  EXPECT_EQ(rows[5], "  [!] a step");
  EXPECT_EQ(lines[3].spans[0].style.fg, kDark[Role::Warning]);
  EXPECT_TRUE(lines[3].spans[1].style.add.contains(toolkit::Modifier::bold()));
  EXPECT_EQ(lines[1].spans[1].style.fg, kDark[Role::Muted]);

  // Folded, the whole plan becomes one line that still carries the active step, and it starts
  // without the leading space of the open header.
  app.plan_collapsed = true;
  rows = line_texts(plan_panel_lines(app, kDark));
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0], "Plan 2/5 — /plan to expand · step 3/5 · running");
}

TEST(PlanSection, ALongTitleIsCutWithAnEllipsis) {
  App app;
  app.plan_rows = {step("1", "pending", "", std::string(80, 't'))};
  const auto rows = line_texts(plan_panel_lines(app, kDark));
  // 55 characters and the ellipsis make 56, so the ellipsis counts toward the limit.
  EXPECT_EQ(rows[1], "  [ ] " + std::string(55, 't') + "…");
}

TEST(TeamRoster, StatusesRankBlockedOverActiveOverPendingOverDone) {
  struct Case {
    const char* name;
    std::vector<PlanRow> steps;
    SeatStatus expected;
  };
  // Blocked with active is given in both orders, so the result has to come from the rank and not
  // from whichever step is read last.
  const std::vector<Case> cases = {
      {"builder with done and active steps works",
       {step("1", "done", "backend-engineer"), step("2", "active", "backend-engineer")},
       SeatStatus::Working},
      {"an active reviewer seat reviews", {step("1", "active", "qa-engineer")}, SeatStatus::Reviewing},
      {"blocked outranks active",
       {step("1", "active", "architect"), step("2", "blocked", "architect")},
       SeatStatus::Blocked},
      {"active then blocked, order reversed",
       {step("1", "blocked", "devops-engineer"), step("2", "active", "devops-engineer")},
       SeatStatus::Blocked},
      {"pending outranks done",
       {step("1", "done", "frontend-engineer"), step("2", "queued", "frontend-engineer")},
       SeatStatus::Idle},
      {"all done", {step("1", "done", "pm"), step("2", "done", "pm")}, SeatStatus::Done},
      {"an unknown seat active reviews", {step("1", "active", "astronaut")}, SeatStatus::Reviewing},
  };
  for (const Case& c : cases) {
    App app;
    app.plan_rows = c.steps;
    const auto roster = team_roster(app);
    ASSERT_EQ(roster.size(), 1U) << c.name;
    EXPECT_EQ(roster[0].status, c.expected) << c.name;
  }
}

TEST(TeamRoster, SeatsInFirstAppearanceOrderReviewsAttachByCanonicalId) {
  App app;
  // The two steps of "qa" merge into one entry at its first position, and the step with a blank
  // seat adds none, so four steps give two seats.
  app.plan_rows = {step("1", "done", "qa"), step("2", "pending", ""), step("3", "active", "backend-engineer"),
                   step("4", "pending", "qa")};
  app.review_verdicts = {review("qa-engineer", false, {"a"}), review("Backend", false),
                         review("backend-engineer", true)};
  const auto roster = team_roster(app);
  ASSERT_EQ(roster.size(), 2U);
  EXPECT_EQ(roster[0].seat, "qa");
  EXPECT_EQ(roster[0].verdict, SeatVerdict::None);  // "qa" is not the canonical id
  EXPECT_EQ(roster[1].seat, "backend-engineer");
  EXPECT_EQ(roster[1].verdict, SeatVerdict::Accepts);  // the later review wins

  const auto rows = line_texts(plan_panel_lines(app, kDark));
  // One done and one pending step leave the seat idle, and a seat without an attached verdict
  // shows nothing after its status.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "  [ ] QA · idle"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "  [~] Backend · working · accepts"), rows.end());
}

TEST(ReviewSection, ABlockingReviewWithoutFindingsCountsOneAndBlankFixesAddNoLine) {
  App app;
  app.plan_rows = {step("1", "active", "security-engineer")};
  // With no findings, a blocking review still counts as one must-fix and shows its remark as the
  // reason. The fix made of spaces adds no line, while the second review has its white space
  // collapsed and its fix trimmed.
  app.review_verdicts = {review("security-engineer", false, {}, {"   "}, {"looks thin"}),
                         review("architect", false, {"no  tests\nat all"}, {" add tests "})};
  const auto lines = plan_panel_lines(app, kDark);
  const auto rows = line_texts(lines);
  const std::vector<std::string> expected = {
      " Plan 0/1 · step 1/1 · running",
      "  [~] a step",
      " Team",
      "  [~] Security · reviewing · 1 must-fix",
      " Team review",
      "  ✗ [security-engineer] 1 must-fix: looks thin",
      "  ✗ [architect] 1 must-fix: no tests at all",
      "      fix: add tests",
      "  Next: /run to have the team apply the fixes, or /revise <guidance>",
  };
  // The architect has no plan step, so that review is listed under Team review but gives no row
  // under Team.
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(lines.back().spans[0].style.fg, kDark[Role::Warning]);
  EXPECT_EQ(lines[3].spans[3].style.fg, kDark[Role::Error]);

  // The flag folds the reviews to a single line of counts; neither review accepts, hence 0 and 2.
  app.plan_collapse_set = true;
  const auto folded = line_texts(plan_panel_lines(app, kDark));
  EXPECT_EQ(folded.back(), "Team review: 0 accept · 2 blocking — /plan to expand");
}

TEST(ReviewSection, AcceptingReviewsAddNoNextStep) {
  App app;
  // Without plan rows there is no Plan or Team heading, only the review itself.
  app.review_verdicts = {review("ux", true, {}, {}, {})};
  const auto rows = line_texts(plan_panel_lines(app, kDark));
  EXPECT_EQ(rows, (std::vector<std::string>{" Team review", "  ✓ [ux] accepts"}));
}

TEST(SeatLabel, KnownSeatsAndAliasesGetTheirLabelOthersStayAsWritten) {
  // An alias is enough to get a label here, whereas the roster above attaches a review by the
  // canonical id.
  EXPECT_EQ(seat_label(i18n::Lang::En, "qa"), "QA");
  EXPECT_EQ(seat_label(i18n::Lang::En, "product-manager"), "Product manager");
  EXPECT_EQ(seat_label(i18n::Lang::En, "astronaut"), "astronaut");
}

TEST(ClipOneLine, CollapsesWhiteSpaceAndCutsByCharacters) {
  EXPECT_EQ(clip_one_line("a  b\nc", 10), "a b c");
  EXPECT_EQ(clip_one_line(std::string(60, 'x'), 56), std::string(55, 'x') + "…");
  // A text of exactly the limit stays whole; only a longer one gives up a character for the
  // ellipsis.
  EXPECT_EQ(clip_one_line(std::string(56, 'x'), 56), std::string(56, 'x'));
  // The outer spaces go first, leaving four characters; a limit of 3 then keeps two and the
  // ellipsis. Neither bytes nor display columns are counted.
  EXPECT_EQ(clip_one_line("  中文字符  ", 3), "中文…");
}

}  // namespace
}  // namespace tolvar::tui::render
