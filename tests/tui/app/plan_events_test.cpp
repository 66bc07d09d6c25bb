/*
 * Drives plan, intent and critic events through apply_agent_event and checks what they leave in
 * the shared app state: plan rows, handoffs, stored verdicts, the running task's counts and the
 * transcript. Each test gets a fresh app from its fixture, so the order of events inside a test is
 * the scenario. Later assertions often depend on rows or a review round left by earlier events.
 * Times are fixed at zero because nothing here depends on elapsed time.
 */
#include "tui/app/plan_events.hpp"

#include <gtest/gtest.h>

#include "event_fixture.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/run_events.hpp"

namespace tolvar::tui {
namespace {

namespace events = agent::events;
using test::at_seconds;
using test::text_of;

class PlanEvents : public test::AppTest {
 protected:
  void apply(events::EngineEvent event) { apply_agent_event(app, std::move(event), at_seconds(0)); }

  // Sets total from steps before steps is moved away; the other order would read the size of a
  // moved-from vector. The statuses may be shorter than the steps, or absent.
  static events::PlanPosted plan(std::vector<std::string> steps, std::vector<std::string> statuses = {}) {
    events::PlanPosted posted;
    posted.total = steps.size();
    posted.steps = std::move(steps);
    posted.statuses = std::move(statuses);
    return posted;
  }
};

TEST_F(PlanEvents, IntentLineByClassDepthBudgetTeamAndReason) {
  struct Case {
    events::IntentDecided event;
    std::string line;
  };
  const Case cases[] = {
      {{"build", "deep", {"architect", "qa-engineer"}, "  Needs a backend.  ", 40},
       "This is a full build (deep) — I'll run the director flow: plan, team, quality gates. · est. ≤40 tool calls"
       " · team: architect, qa-engineer\nNeeds a backend."},
      // Any letter-case variant of a class is a chat; an unknown depth reads as fast.
      {{"BUILD", "slow", {}, "   ", 0}, std::string(i18n::t_args_in(i18n::Lang::En, "intent.chat", {"fast"}))},
  };
  // The transcript is cleared on each pass so that the size check proves one event writes exactly
  // one entry.
  for (const Case& c : cases) {
    app.transcript.clear();
    apply(c.event);
    ASSERT_EQ(app.transcript.size(), 1u);
    EXPECT_EQ(app.transcript[0].role, ChatRole::Tolvar);
    // The first case trims the reason and puts it on its own line. The second shows that a blank
    // reason, an empty team and a zero budget add nothing to the line.
    EXPECT_EQ(text_of(app.transcript[0]), c.line);
    // The class is stored as it was sent: "BUILD" reads as chat in the text but stays "BUILD"
    // here.
    EXPECT_EQ(app.last_intent_class, c.event.intent_class);
  }
}

TEST_F(PlanEvents, PostedPlanBecomesRowsAndTheRunningTaskCountsThem) {
  app.requirement = "Build a shop";
  app.handoffs = {{"architect", "old"}};
  app.review_round_open = true;
  app.plan_expanded = true;
  // Without a separator the whole line is the title and the id comes from the position, so the
  // first line gets "s0". A seat in trailing parentheses is copied to the row but also stays in
  // the title. Only one status is given for three steps, and the second row shows that a missing
  // one reads as pending.
  apply(plan({"Design the data model (architect)", "s2 · Build the API (backend-engineer)", " · orphan title "},
             {"done"}));
  const std::vector<PlanRow> expected = {
      {"s0", "Design the data model (architect)", "done", "architect"},
      {"s2", "Build the API (backend-engineer)", "pending", "backend-engineer"},
  };
  // The third line has the separator but nothing before it: a generated id.
  ASSERT_EQ(app.plan_rows.size(), 3u);
  EXPECT_EQ(app.plan_rows[0], expected[0]);
  EXPECT_EQ(app.plan_rows[1], expected[1]);
  EXPECT_EQ(app.plan_rows[2].id, "s2");
  EXPECT_EQ(app.plan_rows[2].title, "· orphan title");
  // These three were set to old values above, so the checks show that a new plan drops the
  // handoffs, closes the review round and collapses the checklist.
  EXPECT_TRUE(app.handoffs.empty());
  EXPECT_FALSE(app.review_round_open);
  EXPECT_FALSE(app.plan_expanded);
  // No run was started here, so posting the plan is what opens the task, named after
  // app.requirement. One done row of three gives 1 and 3.
  ASSERT_EQ(app.tasks.tasks.size(), 1u);
  EXPECT_EQ(app.tasks.tasks[0].requirement, "Build a shop");
  EXPECT_EQ(app.tasks.tasks[0].done, 1u);
  EXPECT_EQ(app.tasks.tasks[0].total, 3u);
  EXPECT_EQ(text_of(app.transcript.back()),
            "Plan posted — 3 steps. Track them in the checklist; steer with /plan.");
}

TEST_F(PlanEvents, EmptyPlanClearsTheRowsSilently) {
  app.plan_rows = {{"a", "A", "done", ""}};
  apply(plan({}));
  EXPECT_TRUE(app.plan_rows.empty());
  EXPECT_TRUE(app.transcript.empty());
}

TEST_F(PlanEvents, StepStatusUpdatesOrAppendsRowsAndRecordsHandoffs) {
  apply(plan({"a · Schema (architect)", "b · API (be)"}));
  app.review_round_open = true;

  apply(events::PlanStepStatus{"a", "  ", "done"});
  // A step status closes the open review round.
  EXPECT_FALSE(app.review_round_open);
  EXPECT_EQ(app.plan_rows[0].status, "done");
  EXPECT_EQ(app.plan_rows[0].title, "Schema (architect)");  // a blank title keeps the row's
  ASSERT_EQ(app.handoffs.size(), 1u);
  // The handoff pairs the row's seat with its title, so it needs the row as it stands after the
  // update.
  EXPECT_EQ(app.handoffs[0], Handoff("architect", "Schema (architect)"));

  apply(events::PlanStepStatus{"a", "Schema v2", "done"});  // already done: no second handoff
  EXPECT_EQ(app.plan_rows[0].title, "Schema v2");
  EXPECT_EQ(app.handoffs.size(), 1u);

  // An unknown id appends a row; with a blank title the id serves as the title.
  apply(events::PlanStepStatus{"zz", " ", "active"});
  ASSERT_EQ(app.plan_rows.size(), 3u);
  EXPECT_EQ(app.plan_rows[2], (PlanRow{"zz", "zz", "active", ""}));

  apply(events::PlanStepStatus{"c", "Deploy (sre)", "done"});
  // The seat "sre" is recorded under the role name devops-engineer.
  EXPECT_EQ(app.handoffs.back(), Handoff("devops-engineer", "Deploy (sre)"));
  // Done are "a" and "c", while the appended "zz" and "c" also raise the total: 2 of 4.
  EXPECT_EQ(app.tasks.tasks.back().done, 2u);
  EXPECT_EQ(app.tasks.tasks.back().total, 4u);

  const std::size_t entries = app.transcript.size();
  apply(events::PlanStepStatus{"b", "", "active"});
  EXPECT_EQ(app.transcript.size(), entries);  // a status change writes no line
}

TEST_F(PlanEvents, HandoffTimelineKeepsTheNewest24) {
  // No plan is posted, so each status appends a row that is already done, and that alone records a
  // handoff. With 25 handoffs and room for 24, "Step 1" is the one that falls out.
  for (int i = 1; i <= 25; ++i) apply(events::PlanStepStatus{"s" + std::to_string(i), "Step " + std::to_string(i), "done"});
  ASSERT_EQ(app.handoffs.size(), kMaxHandoffs);
  EXPECT_EQ(app.handoffs.front().second, "Step 2");
  EXPECT_EQ(app.handoffs.back().second, "Step 25");
}

TEST_F(PlanEvents, CriticNotesListFindingsWithTheirFixes) {
  struct Case {
    events::CriticVerdict verdict;
    std::string note;
  };
  const Case cases[] = {
      {{"security-engineer", {}, {}, {}, true, {}}, "Team review · [security-engineer] accepts"},
      {{"qa-engineer", {}, {}, {}, false, {}}, "Team review · [qa-engineer] 1 must-fix:"},
      {{"architect", {" No auth ", "  ", "Leaky cache"}, {"Add a session check", "skipped", "  "}, {}, false, {}},
       "Team review · [architect] 3 must-fix:\n  - No auth\n    fix: Add a session check\n  - Leaky cache"},
      {{"architect", {"One", "Two"}, {"fix one"}, {}, false, {}},
       "Team review · [architect] 2 must-fix:\n  - One\n    fix: fix one\n  - Two"},
      // A seat that did not review neither accepts nor blocks, and says why.
      {{"architect", {}, {}, {}, false, agent::state::NotReviewed{agent::state::NotReviewedReason::NoReplyInTime, {}}},
       "Team review · [architect] not reviewed (no reply in time)"},
  };
  // The count covers the raw findings, so three with one blank still read "3 must-fix", and a
  // refusal without findings reads 1. Fixes pair with findings by index: a blank finding takes its
  // fix "skipped" with it, and a blank or absent fix only leaves out the fix line.
  for (const Case& c : cases) {
    apply(c.verdict);
    EXPECT_EQ(app.transcript.back().role, ChatRole::System);
    EXPECT_EQ(text_of(app.transcript.back()), c.note);
  }
}

TEST_F(PlanEvents, OneStoredVerdictPerRoleAndRound) {
  apply(events::CriticVerdict{"qa-engineer", {"flaky"}, {}, {}, false, {}});
  apply(events::CriticVerdict{"architect", {}, {}, {}, true, {}});
  // The second qa-engineer verdict replaces the first in place, so that role keeps index 0 and the
  // list stays at two.
  apply(events::CriticVerdict{"qa-engineer", {}, {}, {}, true, {}});
  ASSERT_EQ(app.review_verdicts.size(), 2u);
  EXPECT_EQ(app.review_verdicts[0].role, "qa-engineer");
  EXPECT_TRUE(app.review_verdicts[0].accepts);

  apply(events::PlanStepStatus{"a", "A", "active"});  // a new round begins with the next verdict
  apply(events::CriticVerdict{"security-engineer", {}, {}, {}, true, {}});
  ASSERT_EQ(app.review_verdicts.size(), 1u);
  EXPECT_EQ(app.review_verdicts[0].role, "security-engineer");
}

}  // namespace
}  // namespace tolvar::tui
