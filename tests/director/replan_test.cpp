/*
 * Exercises the single repair a plan gets when a blocked step strands the steps behind it. Each
 * test starts from the chain a, b, c, d with b blocked, and most pass it to
 * replan_around_blocked_step, which edits the plan in place and sets a flag once the attempt is
 * spent. The tests then compare the plan in memory, the plan file under the temporary root and the
 * published events. Some inject the consult as a lambda that records the prompt and gives a canned
 * reply; the last two omit it, so the built-in consult forks the base session.
 */
#include "agent/director/replan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/plan/plan_file.hpp"
#include "support/scoped_lang.hpp"
#include "support/fake_session.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using plan::Seat;
using plan::StepStatus;
using test_support::FakeClock;
using test_support::FakeSession;
using test_support::TempDir;
namespace fs = std::filesystem;

// The title is built from s.id because the parameter id has already been moved from; step "b"
// becomes "Title b", the text that kBlocked and the expected prompts repeat.
plan::PlanStep step(std::string id, Seat seat, StepStatus status, std::vector<std::string> deps = {}) {
  plan::PlanStep s;
  s.id = std::move(id);
  s.title = "Title " + s.id;
  s.seat = seat;
  s.status = status;
  s.depends_on = std::move(deps);
  s.acceptance = plan::AcceptanceSpec::BuildTest;  // no evidence floor added on a splice
  return s;
}

// A: done; B: blocked; C waits on B; D waits on C.
plan::Plan blocked_plan() {
  plan::Plan p;
  p.steps = {step("a", Seat::Architect, StepStatus::Done), step("b", Seat::BackendEngineer, StepStatus::Blocked, {"a"}),
             step("c", Seat::FrontendEngineer, StepStatus::Pending, {"b"}),
             step("d", Seat::QaEngineer, StepStatus::Pending, {"c"})};
  // A value no reply mentions on the success path, so the splice test can show that fields other
  // than the steps survive.
  p.risks = {"risk"};
  return p;
}

// The event sink captures this, so a fixture has to stay where it was built; the mutex member
// already rules out copying. The clock is declared before base because base is constructed from
// it.
struct ReplanFixture {
  test_support::ScopedLang lang{i18n::Lang::En};  // the notices are matched in English
  TempDir root;
  FakeClock clock;
  FakeSession base{clock};
  std::mutex mutex;
  std::vector<events::EngineEvent> events;
  pipeline::AgentRunner runner;
  std::vector<std::pair<std::string, std::string>> asked;  // system, user

  ReplanFixture() {
    runner.project_root = root.path();
    runner.requirement = "Ship the signup flow";
    runner.events = events::EventSink([this](events::EngineEvent e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    });
  }
  // The deadline is counted from the fake clock, so a budget of 0s leaves no time at all without
  // any real waiting.
  session::SessionRun run(std::chrono::seconds budget = 600s) {
    return session::SessionRun{runner, base, clock, clock.later(budget)};
  }
  // Records the prompt before returning, so asked.size() counts consults even when the reply is
  // nullopt. The lambda points back into the fixture and must not outlive it.
  ReplanConsult answering(std::optional<std::string> reply) {
    return [this, reply](std::string_view system, std::string user) {
      asked.emplace_back(std::string(system), std::move(user));
      return reply;
    };
  }
};

// Two gaps are needed to show the "; " that joins them in the prompt.
const BlockedStep kBlocked{"b", "Title b", {"declared build-clean but the build/test failed", "second gap"}};

TEST(Replan, SplicesAFreshRouteKeepingDoneWorkAndPublishesIt) {
  ReplanFixture f;
  plan::Plan plan = blocked_plan();
  bool used = false;
  // The reply opens with "Sure: ", so the JSON object has to be found inside prose. Its route
  // hangs b2 on the finished a, and c2 on b2.
  replan_around_blocked_step(
      f.run(), plan, kBlocked, used,
      f.answering(R"(Sure: {"steps":[{"id":"b2","title":"Smaller API","seat":"backend-engineer","depends_on":["a"],)"
                  R"("acceptance":"build-test"},{"id":"c2","title":"Form","seat":"qa","depends_on":["b2"],)"
                  R"("acceptance":"build-test"}]})"));
  EXPECT_TRUE(used);
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(f.asked[0].first, kReplanSystem);
  // Only c depends on b directly; d is listed as well because it is stranded through c.
  EXPECT_EQ(f.asked[0].second,
            "BLOCKED step: b — Title b (seat backend-engineer).\nWhy it blocked (typed gap evidence): declared "
            "build-clean but the build/test failed; second gap.\nSTRANDED dependent steps needing a new route:\n"
            "- c (frontend-engineer): Title c\n- d (qa-engineer): Title d\n\nOverall requirement:\nShip the signup "
            "flow\n\nReturn ONE JSON object with the replacement sub-DAG.");

  // Of the four old steps b, c and d are dropped and a stays in front, so 1 kept + 2 new = 3.
  ASSERT_EQ(plan.steps.size(), 3u);
  EXPECT_EQ(plan.steps[0].id, "a");
  EXPECT_EQ(plan.steps[0].status, StepStatus::Done);
  EXPECT_EQ(plan.steps[1].id, "b2");
  EXPECT_EQ(plan.steps[2].id, "c2");
  EXPECT_EQ(plan.steps[2].status, StepStatus::Pending);
  EXPECT_EQ(plan.risks, std::vector<std::string>{"risk"});
  // The file must load back equal to the plan in memory, which proves that the spliced plan was
  // saved.
  EXPECT_EQ(plan::load_plan(f.root.path()), plan);

  ASSERT_EQ(f.events.size(), 2u);
  EXPECT_EQ(std::get<events::Log>(f.events[0]).text,
            "team · re-planned around a blocked step (Title b) — revised the plan to route around it (bounded: one "
            "re-plan per run)");
  // The total covers the whole plan, finished step a included, not just the two new steps.
  EXPECT_EQ(std::get<events::PlanPosted>(f.events[1]).total, 3u);
}

TEST(Replan, NoStrandedStepAsksNothingAndLeavesTheAttemptForLater) {
  ReplanFixture f;
  plan::Plan plan = blocked_plan();
  plan.steps.resize(2);  // nothing waits on b
  bool used = false;
  replan_around_blocked_step(f.run(), plan, kBlocked, used, f.answering("{}"));
  // With c and d cut off there is nothing to reroute, so the flag stays false and a later blocked
  // step can still use the attempt.
  EXPECT_FALSE(used);
  EXPECT_TRUE(f.asked.empty());
}

TEST(Replan, FailedAttemptsSpendTheFlagAndLeaveThePlanUntouched) {
  struct Case {
    const char* name;
    std::chrono::seconds budget;
    std::optional<std::string> reply;
    // Expected number of consults; 0 marks the case that has to stop before asking.
    std::size_t asked;
  };
  // Each row fails for a different reason. The first reply would be usable, so only the deadline
  // can stop it. In the last row " c " must match c after trimming, and c counts as taken although
  // it is itself a stranded step.
  const std::vector<Case> cases = {
      {"deadline passed", 0s, R"({"steps":[{"id":"x","title":"X"}]})", 0},
      {"no answer", 600s, std::nullopt, 1},
      {"no steps", 600s, R"({"risks":["r"]})", 1},
      {"unreadable steps", 600s, R"({"steps":"rewrite everything"})", 1},
      {"steps that all collapse", 600s, R"({"steps":[{"id":"  ","title":"nameless"}]})", 1},
      {"only existing ids", 600s, R"({"steps":[{"id":"a","title":"again"},{"id":" c ","title":"again"}]})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplanFixture f;
    plan::Plan plan = blocked_plan();
    bool used = false;
    replan_around_blocked_step(f.run(c.budget), plan, kBlocked, used, f.answering(c.reply));
    EXPECT_TRUE(used);
    EXPECT_EQ(f.asked.size(), c.asked);
    EXPECT_EQ(plan, blocked_plan());
    // A failed attempt neither creates the plan file nor sends an event, so nobody is told of a
    // plan that did not change.
    EXPECT_FALSE(fs::exists(plan::plan_file_path(f.root.path())));
    EXPECT_TRUE(f.events.empty());

    // This call has a full budget and a usable reply, which leaves the spent flag as the only
    // thing that can hold it back.
    replan_around_blocked_step(f.run(), plan, kBlocked, used, f.answering(R"({"steps":[{"id":"n","title":"N"}]})"));
    EXPECT_EQ(f.asked.size(), c.asked);  // one attempt per schedule
  }
}

TEST(Replan, GapTextAndSeatHaveTheirFallbacks) {
  plan::Plan plan = blocked_plan();
  // No step has the id "gone", so the seat prints as "?", while the title comes from the
  // BlockedStep itself. The empty gap list is replaced by a fixed sentence. Step d is looked up in
  // the plan for its seat and title.
  const std::string message = replan_message(plan, BlockedStep{"gone", "Gone", {}}, {"d"}, "goal");
  EXPECT_TRUE(message.starts_with(
      "BLOCKED step: gone — Gone (seat ?).\nWhy it blocked (typed gap evidence): (the step produced no verifiable "
      "progress / no positive evidence).\nSTRANDED dependent steps needing a new route:\n- d (qa-engineer): Title "
      "d\n\n"));
}

TEST(Replan, TheConsultRunsOnAReadOnlyForkThatIsClosedAfterwards) {
  ReplanFixture f;
  // Shared with the fork, so it can still be read after the replan has destroyed the session.
  std::shared_ptr<const FakeSession::Record> fork_record;
  f.base.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
    auto fork = std::make_unique<FakeSession>(f.clock);
    fork->then({test_support::script::text(R"({"steps":[{"id":"b2","title":"Smaller API","seat":"backend-engineer",)"
                                           R"("depends_on":["a"],"acceptance":"build-test"}]})"),
                test_support::script::done()});
    // Taken before the return, since ownership of the fork then passes to the caller.
    fork_record = fork->record();
    return fork;
  });
  plan::Plan plan = blocked_plan();
  bool used = false;
  replan_around_blocked_step(f.run(), plan, kBlocked, used);
  EXPECT_TRUE(used);
  ASSERT_NE(fork_record, nullptr);
  ASSERT_EQ(fork_record->sent.size(), 1u);
  // The instructions and the step details travel in one message: it begins with the system text
  // and holds the BLOCKED line further on.
  EXPECT_TRUE(fork_record->sent[0].starts_with(kReplanSystem));
  EXPECT_NE(fork_record->sent[0].find("BLOCKED step: b — Title b (seat backend-engineer)."), std::string::npos);
  EXPECT_TRUE(fork_record->ended);
  EXPECT_TRUE(f.base.record()->sent.empty()) << "the live session never carries the consult";
  // The reply offers only b2, yet c and d are gone too: stranded steps are removed even when
  // nothing replaces them one for one.
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[1].id, "b2");
  EXPECT_EQ(plan::load_plan(f.root.path()), plan);
}

TEST(Replan, WithoutForksTheConsultFailsOpen) {
  ReplanFixture f;  // the fake base refuses forks
  plan::Plan plan = blocked_plan();
  bool used = false;
  replan_around_blocked_step(f.run(), plan, kBlocked, used);
  // A refused fork spends the attempt just as a bad reply does, and the plan stays as it was.
  EXPECT_TRUE(used);
  EXPECT_EQ(plan, blocked_plan());
}

}  // namespace
}  // namespace tolvar::agent::director
