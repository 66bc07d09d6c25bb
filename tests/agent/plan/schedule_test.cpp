/*
 * These tests cover the decisions made over a plan's steps: which may start, in what order, what a
 * blocked step holds up, and how a new set of steps replaces a failed part. Steps refer to each
 * other by id through `depends_on`, and the local `step` helper builds them from just an id, a
 * status and those ids. Queries are compared as id lists, while blocking is checked both in the
 * changed statuses and in the events sent to a `Recorder`.
 */
#include "agent/plan/schedule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan_test_support.hpp"

namespace tolvar::agent::plan {
namespace {

using testing::make_step;
using Deps = std::vector<std::string>;
using S = StepStatus;

// The queries return pointers to steps, so the vector they were given must still be alive when the
// ids are read here.
std::vector<std::string> step_ids(const std::vector<const PlanStep*>& steps) {
  std::vector<std::string> out;
  for (const PlanStep* s : steps) out.push_back(s->id);
  return out;
}

PlanStep step(std::string id, S status, Deps deps = {}) {
  return make_step(std::move(id), Seat::FrontendEngineer, StepKind::Build, std::move(deps), status);
}

// Collects every event sent to the sink.
struct Recorder {
  std::vector<events::EngineEvent> events;
  // The sink refers back to this recorder, so the recorder must outlive every sink made from it
  // and must not move in the meantime.
  events::EventSink sink() {
    return events::EventSink([this](events::EngineEvent e) { events.push_back(std::move(e)); });
  }
};

TEST(Schedule, EmptyPlanGivesEmptyResults) {
  const std::vector<PlanStep> none;
  EXPECT_TRUE(ready_plan_steps(none).empty());
  EXPECT_TRUE(next_plan_steps(none).empty());
  EXPECT_EQ(downstream_step_count(none, "a"), 0u);
  EXPECT_TRUE(pending_downstream_step_ids(none, "a").empty());
  std::vector<PlanStep> mutable_none;
  Recorder rec;
  EXPECT_EQ(block_downstream_steps(mutable_none, rec.sink()), 0u);
  EXPECT_EQ(plan_posted_event(none), events::PlanPosted{});
}

TEST(Schedule, ReadyStepsWaitForDoneDependencies) {
  const std::vector<PlanStep> steps = {
      step("A", S::Done),           step("B", S::Pending, {"A"}),     step("C", S::Pending, {"B"}),
      step("D", S::Active),         step("E", S::Pending, {"D"}),     step("F", S::Pending, {"ghost"}),
      step("G", S::Pending),        step("H", S::Blocked),            step("I", S::Pending, {"H"}),
      step("J", S::Done, {"C"}),
  };
  EXPECT_EQ(step_ids(ready_plan_steps(steps)), (Deps{"B", "G"}));
}

TEST(Schedule, NextStepsPutTheMostDownstreamWorkFirst) {
  // B and C are ready; C has two steps downstream, B none.
  const std::vector<PlanStep> steps = {step("A", S::Done), step("B", S::Pending, {"A"}), step("C", S::Pending, {"A"}),
                                       step("D", S::Pending, {"C"}), step("E", S::Pending, {"D"})};
  // C leads to D and through it to E, a count of 2 against 0 for B, so C overtakes B although the
  // plan lists it later.
  EXPECT_EQ(step_ids(next_plan_steps(steps)), (Deps{"C", "B"}));
  // Equal counts keep plan order.
  const std::vector<PlanStep> even = {step("B", S::Pending), step("C", S::Pending), step("X", S::Pending, {"B"}),
                                      step("Y", S::Pending, {"C"})};
  EXPECT_EQ(step_ids(next_plan_steps(even)), (Deps{"B", "C"}));
  // Counts are of distinct steps: a dependency listed twice counts once.
  const std::vector<PlanStep> twice = {step("B", S::Pending), step("C", S::Pending), step("X", S::Pending, {"C", "C"}),
                                       step("Y", S::Pending, {"B"}), step("Z", S::Pending, {"Y"})};
  // B leads to Y and then Z, which makes 2. C leads to X alone, which makes 1 however often X
  // names it.
  EXPECT_EQ(step_ids(next_plan_steps(twice)), (Deps{"B", "C"}));
}

TEST(Schedule, DownstreamCountsAndPendingIds) {
  // A and B depend on each other, so a walk that kept no record of visited steps would not end.
  const std::vector<PlanStep> steps = {step("A", S::Pending, {"B"}), step("B", S::Pending, {"A"}),
                                       step("C", S::Done, {"A"}), step("D", S::Pending, {"C"}),
                                       step("E", S::Active, {"D"})};
  // A cycle read from a file still ends the walk; A is never its own downstream step.
  EXPECT_EQ(downstream_step_count(steps, "A"), 4u);  // B, C, D, E
  EXPECT_EQ(downstream_step_count(steps, "E"), 0u);
  EXPECT_EQ(downstream_step_count(steps, "ghost"), 0u);
  // The walk and the filter are separate. C is done and E is active, so neither is listed, yet the
  // walk still goes through C to find D.
  EXPECT_EQ(pending_downstream_step_ids(steps, "A"), (Deps{"B", "D"}));
  EXPECT_EQ(pending_downstream_step_ids(steps, "ghost"), Deps{});

  const std::vector<PlanStep> pair = {step("A", S::Pending, {"B"}), step("B", S::Pending, {"A"})};
  EXPECT_EQ(downstream_step_count(pair, "A"), 1u);
  EXPECT_EQ(pending_downstream_step_ids(pair, "A"), (Deps{"B"}));
}

TEST(Schedule, BlockingFollowsOnlyPendingSteps) {
  std::vector<PlanStep> steps = {step("A", S::Blocked),         step("B", S::Pending, {"A"}),
                                 step("C", S::Pending, {"B"}),  step("D", S::Done, {"A"}),
                                 step("E", S::Active, {"A"}),   step("F", S::Pending, {"E"})};
  Recorder rec;
  // The block passes from A to B and from B to C. D is done and E is active, so both keep their
  // status, and F stays pending because the block does not pass through E.
  EXPECT_EQ(block_downstream_steps(steps, rec.sink()), 2u);
  const std::vector<S> statuses = {S::Blocked, S::Blocked, S::Blocked, S::Done, S::Active, S::Pending};
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].status, statuses[i]) << steps[i].id;
  const std::vector<events::EngineEvent> expected = {events::PlanStepStatus{"B", "title of B", "blocked"},
                                                     events::PlanStepStatus{"C", "title of C", "blocked"}};
  EXPECT_EQ(rec.events, expected);
}

TEST(Schedule, BlockingReachesStepsListedBeforeTheirDependency) {
  // Plan order runs against the dependencies: C waits on B, B waits on A.
  std::vector<PlanStep> steps = {step("C", S::Pending, {"B"}), step("B", S::Pending, {"A"}), step("A", S::Blocked)};
  Recorder rec;
  // One pass from front to back is not enough: when C is first looked at, B is still pending. C
  // must be blocked all the same.
  EXPECT_EQ(block_downstream_steps(steps, rec.sink()), 2u);
  // The events follow plan order, so C is reported before B although its block comes from B.
  const std::vector<events::EngineEvent> expected = {events::PlanStepStatus{"C", "title of C", "blocked"},
                                                     events::PlanStepStatus{"B", "title of B", "blocked"}};
  EXPECT_EQ(rec.events, expected);
}

TEST(Schedule, NoBlockedStepChangesNothing) {
  std::vector<PlanStep> steps = {step("A", S::Done), step("B", S::Pending, {"A"})};
  const std::vector<PlanStep> before = steps;
  Recorder rec;
  EXPECT_EQ(block_downstream_steps(steps, rec.sink()), 0u);
  EXPECT_EQ(steps, before);
  EXPECT_TRUE(rec.events.empty());
  // A sink without a listener takes the events all the same.
  steps[0].status = S::Blocked;
  // The return value counts changed steps, not delivered events, so B counts even with nobody
  // listening.
  EXPECT_EQ(block_downstream_steps(steps, events::EventSink{}), 1u);
}

Plan replan_base() {
  Plan plan;
  plan.steps = {step("A", S::Done), step("B", S::Blocked), step("C", S::Pending, {"B"})};
  // The blank entries here and in `open_questions` show whether a splice ran: a successful one
  // drops them, a refused one leaves them.
  plan.risks = {"keep", " "};
  plan.open_questions = {"", "open?"};
  return plan;
}

TEST(Schedule, SpliceReplacesTheFailedStepAndTheWorkBehindIt) {
  Plan plan = replan_base();
  const std::unordered_set<std::string> replaced = {"B", "C"};
  // The padded id must be trimmed to `D`, or the dependency of E would name no step. E arrives as
  // done but must enter the plan as pending, since a new step cannot bring finished work with it.
  std::vector<PlanStep> fresh = {step(" D ", S::Pending, {"A"}), step("E", S::Done, {"D"})};
  ASSERT_TRUE(splice_replan(plan, replaced, fresh));
  std::vector<std::string> got;
  for (const PlanStep& s : plan.steps) got.push_back(s.id + ":" + std::string(status_name(s.status)));
  EXPECT_EQ(got, (Deps{"A:done", "D:pending", "E:pending"}));
  EXPECT_EQ(plan.steps[1].depends_on, (Deps{"A"}));
  EXPECT_EQ(plan.steps[2].depends_on, (Deps{"D"}));
  EXPECT_EQ(plan.risks, (Deps{"keep"}));
  EXPECT_EQ(plan.open_questions, (Deps{"open?"}));
}

TEST(Schedule, SpliceKeepsAKeptStepOverANewStepWithItsId) {
  Plan plan = replan_base();
  // The new A is dropped and the kept one stays done. D's dependency on `A` then refers to that
  // kept step.
  ASSERT_TRUE(splice_replan(plan, {"B", "C"}, {step("A", S::Pending), step("D", S::Pending, {"A"})}));
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[0].id, "A");
  EXPECT_EQ(plan.steps[0].status, S::Done);
  EXPECT_EQ(plan.steps[1].id, "D");
}

TEST(Schedule, SpliceThatBringsNothingNewLeavesThePlanAlone) {
  struct Case {
    const char* name;
    std::vector<PlanStep> fresh;
  };
  // C is among the ids being replaced, yet a new step called C still brings nothing new. An id
  // counts as new only if the old plan did not have it at all.
  const std::vector<Case> cases = {
      {"no steps", {}},
      {"blank ids", {step(" ", S::Pending), step("", S::Pending)}},
      {"only existing ids", {step(" A ", S::Pending), step("C", S::Pending)}},
  };
  for (const Case& c : cases) {
    Plan plan = replan_base();
    const Plan before = plan;
    EXPECT_FALSE(splice_replan(plan, {"B", "C"}, c.fresh)) << c.name;
    // Comparing the whole plan also proves that the blank risk and question are still there, so a
    // refused splice does no partial cleanup.
    EXPECT_EQ(plan, before) << c.name;
  }
}

TEST(Schedule, SpliceKeepsStatusesOfKeptStepsOnly) {
  Plan plan;
  plan.steps = {step("A", S::Done), step("B", S::Active), step("X", S::Blocked), step("Y", S::Pending, {"X"})};
  ASSERT_TRUE(splice_replan(plan, {"X", "Y"}, {step("Z", S::Done, {"B", "X"})}));
  ASSERT_EQ(plan.steps.size(), 3u);
  EXPECT_EQ(plan.steps[0].status, S::Done);
  EXPECT_EQ(plan.steps[1].status, S::Active);
  EXPECT_EQ(plan.steps[2].status, S::Pending);
  // Keeping `X` would leave Z waiting on a step that is no longer in the plan, and it could never
  // become ready.
  EXPECT_EQ(plan.steps[2].depends_on, (Deps{"B"}));  // the replaced step is gone
}

TEST(Schedule, PlanPostedEventShowsEveryStep) {
  PlanStep ui = make_step("ui", Seat::UiuxDesigner);
  ui.title = "Landing page";
  ui.status = S::Done;
  PlanStep api = make_step("api", Seat::BackendEngineer);
  api.status = S::Blocked;
  const std::vector<PlanStep> steps = {ui, api};
  events::PlanPosted expected;
  // Each line is the id, a middle dot, the title, and the seat's file name in parentheses.
  // `statuses` runs parallel to it, one entry per step in plan order.
  expected.steps = {"ui \u00b7 Landing page (uiux-designer)", "api \u00b7 title of api (backend-engineer)"};
  expected.statuses = {"done", "blocked"};
  expected.done = 1;
  expected.total = 2;
  EXPECT_EQ(plan_posted_event(steps), expected);
  Plan plan;
  plan.steps = steps;
  // The plan's own status list must use the same words and order as the event.
  EXPECT_EQ(plan.step_statuses(), expected.statuses);
}

}  // namespace
}  // namespace tolvar::agent::plan
