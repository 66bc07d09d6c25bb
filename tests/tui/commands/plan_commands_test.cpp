/*
 * Drives slash_plan with typed arguments against a small fixed plan and checks its two outputs:
 * notes added to app.queued_messages, which are in English and carry the steering, and transcript
 * entries, which answer the user. Accepted steering produces both, a refusal just the answer, and
 * listing or folding leaves the plan itself alone. The wording of the answer to an accepted step
 * depends on app.run_live.
 */
#include "tui/commands/plan_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace tolvar::tui {
namespace {

using test::CommandTest;
using test::en;

// The ids skip s2, so id and position differ: s3 is the second row. A lookup by position would
// pick the wrong step.
class PlanCommands : public CommandTest {
 protected:
  PlanCommands() {
    app.plan_rows = {{"s1", "Design the schema", "done", ""},
                     {"s3", "Build the API", "active", ""},
                     {"s4", "Write the tests", "pending", ""}};
  }
  std::string text_at(std::size_t i) const { return std::get<std::string>(app.transcript.at(i).kind); }
};

TEST_F(PlanCommands, SteeringQueuesTheEnglishNoteAndConfirms) {
  app.run_live = true;
  struct Case {
    std::string_view args;
    std::string_view note;
    std::string confirmation;
  };
  // The verb may be in capitals, as SKIP shows. Text after add is passed on as written, so the {}
  // in it must survive message formatting, and add with nothing after it still queues a note with
  // an empty end.
  const Case cases[] = {
      {"SKIP s3", "Plan steering: SKIP step `s3` — do not perform it; proceed with the rest of the plan.",
       "Skipping step `s3` — folded into the next directive."},
      {"veto s4", "Plan steering: VETO step `s4` — remove it from the plan entirely and do not perform it.",
       "Vetoing step `s4` — folded into the next directive."},
      {"up s4",
       "Plan steering: REORDER step `s4` EARLIER — do it before its current predecessors where dependencies allow.",
       "Reordering step `s4` (↑) — folded into the next directive."},
      {"down s1",
       "Plan steering: REORDER step `s1` LATER — defer it after its current successors where dependencies allow.",
       "Reordering step `s1` (↓) — folded into the next directive."},
      {"add a {} audit step", "Plan steering: ADD a new step — a {} audit step",
       "Adding step: a {} audit step — folded into the next directive."},
      {"add", "Plan steering: ADD a new step — ", "Adding step:  — folded into the next directive."},
  };
  for (const Case& c : cases) {
    app.queued_messages.clear();
    slash_plan(app, c.args);
    ASSERT_EQ(app.queued_messages.size(), 1u) << c.args;
    EXPECT_EQ(app.queued_messages.front(), c.note);
    EXPECT_EQ(last_text(), c.confirmation);
    EXPECT_EQ(last_role(), ChatRole::Tolvar);
  }
}

TEST_F(PlanCommands, StepIdsMatchExactlyAndRefusalsQueueNothing) {
  // Two kinds of refusal: S3 and s are well-formed but match no id, since case counts and a prefix
  // is not enough, while a missing id or an unknown verb gives the usage line. Each call adds one
  // entry, so the indexes below follow the order of this list.
  for (const std::string_view args : {"skip S3", "skip", "veto s", "halt s3"}) {
    slash_plan(app, args);
    EXPECT_TRUE(app.queued_messages.empty()) << args;
  }
  EXPECT_EQ(text_at(0), "No step `S3` in the current plan.");
  EXPECT_EQ(text_at(1), en("plan.steer.usage"));
  EXPECT_EQ(text_at(2), "No step `s` in the current plan.");
  EXPECT_EQ(text_at(3), en("plan.steer.usage"));
}

TEST_F(PlanCommands, SteeringWithNoRunSaysItIsQueued) {
  slash_plan(app, "skip s3");
  EXPECT_EQ(app.queued_messages.size(), 1u);
  EXPECT_EQ(last_text(), en("plan.steer.queued"));
}

TEST_F(PlanCommands, TheListingShowsStepsAndVerdicts) {
  // The first reviewer neither accepts nor names an item, yet is shown with 1 must-fix, so a
  // refusal counts as at least one. The second has two items and is shown with 2, though the blank
  // one gets no line of its own and the other is trimmed. The heading counts reviewers, not items:
  // 2 blocking.
  app.review_verdicts = {{"qa-engineer", {}, {}, {}, false, {}},
                         {"security-engineer", {" no rate limit ", "  "}, {}, {}, false, {}},
                         {"architect", {}, {}, {}, true, {}}};
  slash_plan(app, "list");
  EXPECT_EQ(last_text(),
            "Plan 1/3\n"
            "  [x] s1 · Design the schema\n"
            "  [~] s3 · Build the API\n"
            "  [ ] s4 · Write the tests\n"
            "Team review — 1 accept · 2 blocking\n"
            "  [qa-engineer] 1 must-fix\n"
            "  [security-engineer] 2 must-fix\n"
            "    - no rate limit\n"
            "  [architect] accepts\n" +
                en("plan.steer.usage"));
}

TEST_F(PlanCommands, NoPlanGivesTwoNotices) {
  app.plan_rows.clear();
  slash_plan(app, "");
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(text_at(0), en("plan.none"));
  EXPECT_EQ(text_at(1), en("plan.steer.usage"));
}

TEST_F(PlanCommands, FoldTwiceRestoresThePanel) {
  // Compared with the starting value, so the test holds whichever way the panel starts. fold and
  // Collapse both toggle, and neither leaves a message.
  const bool before = app.plan_expanded;
  slash_plan(app, "fold");
  EXPECT_NE(app.plan_expanded, before);
  slash_plan(app, "Collapse");
  EXPECT_EQ(app.plan_expanded, before);
  EXPECT_TRUE(app.transcript.empty());
}

}  // namespace
}  // namespace tolvar::tui
