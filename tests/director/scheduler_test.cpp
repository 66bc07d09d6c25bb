#include "agent/director/scheduler.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "agent/director/review.hpp"
#include "agent/plan/evidence_notes.hpp"
#include "agent/session/consult.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/plan/schedule.hpp"
#include "process_fork.hpp"
#include "runtime/errors.hpp"
#include "support/scoped_lang.hpp"
#include "support/eventually.hpp"
#include "support/fake_session.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using plan::StepKind;
using plan::StepStatus;
using test_support::FakeClock;
using test_support::FakeSession;
using test_support::TempDir;

// Seat and acceptance follow from the kind: a review gets QaEngineer and ReviewClean, every other
// kind BackendEngineer and BuildTest. The title is built from the id, so step("a") shows up in
// events as "Title a", which the expected strings throughout rely on. With the defaults a step is
// pending and has no dependencies, so it is ready at once.
plan::PlanStep step(std::string id, StepKind kind = StepKind::Build, std::vector<std::string> deps = {},
                    StepStatus status = StepStatus::Pending) {
  plan::PlanStep s;
  s.id = std::move(id);
  s.title = "Title " + s.id;
  s.kind = kind;
  s.seat = kind == StepKind::Review ? plan::Seat::QaEngineer : plan::Seat::BackendEngineer;
  s.acceptance = kind == StepKind::Review ? plan::AcceptanceSpec::ReviewClean : plan::AcceptanceSpec::BuildTest;
  s.depends_on = std::move(deps);
  s.status = status;
  return s;
}

plan::Plan plan_of(std::vector<plan::PlanStep> steps) {
  plan::Plan p;
  p.steps = std::move(steps);
  return p;
}

// The positional values are the reply, the gaps, then three flags: accepted, driven and progress,
// as the named cases of StepStatusFollowsAcceptanceProgressAndKind show. A passing step has all
// three set.
StepOutcome passing(std::string reply = {}) { return {std::move(reply), {}, true, true, true}; }
// The base worked on the step, but it was not accepted and made no progress. The default gap text
// is repeated in the expected end messages of the end-sequence and breaker tests, so changing it
// here means changing it there too.
StepOutcome failing(std::vector<std::string> gaps = {"declared build-clean but the build/test failed"}) {
  return {{}, std::move(gaps), false, true, false};
}
// Driven is false as well, which sets this apart from a failure: the breaker does not count it,
// and as the first build step of a call it makes scheduling unavailable instead of blocked.
StepOutcome undriven() { return {{}, {}, false, false, false}; }
// What a review team with no seats comes to.
StepOutcome empty_review() { return {{}, {}, true, false, false}; }

// Must give the same shape as the strings built in statuses() and trace(), title, one space,
// status name, because the results are compared for equality.
std::string status_line(const std::string& id, std::string_view status) {
  return "Title " + id + " " + std::string(status);
}

// A schedule over fake step drivers, gate and hooks, on a temporary project.
struct Fixture {
  test_support::ScopedLang lang{i18n::Lang::En};  // the notices are matched in English
  TempDir root;
  // Members are initialised in the order they are declared, so clock has to stay above base, which
  // is constructed from it.
  FakeClock clock;
  FakeSession base{clock};
  pipeline::AgentRunner runner;
  // Guards events, which the sink fills and the reading helpers below copy from. The other
  // recorders are written without it, so tests whose hooks wait on each other across threads bring
  // a mutex of their own.
  std::mutex mutex;
  std::vector<events::EngineEvent> events;

  std::map<std::string, std::vector<StepOutcome>> script;  // per step id, one outcome per drive
  std::function<void(const plan::PlanStep&)> on_drive;    // runs inside each drive
  // The values are the reply, the clean flag and the findings. By default the gate changes nothing
  // and finds nothing, so whether a run ends clean depends on its steps unless a test overrides
  // this.
  FinalGateOutcome gate{"", true, {}};

  std::vector<std::string> driven;
  std::map<std::string, std::size_t> downstream;
  std::map<std::string, std::string> progress;
  std::vector<std::string> gate_replies;
  std::vector<std::string> seats_ahead_for;  // the build steps handed a holder for the seats' forks
  std::function<void(const session::SessionRun&, session::EarlyForks&)> fill_ahead;  // what such a step starts
  std::vector<std::size_t> gate_forks_waiting;  // per gate, the forks handed to it
  // Counts calls of the re-plan hook, whether or not the consult gave a usable plan.
  std::size_t replans = 0;
  std::vector<std::size_t> fact_counts;
  std::vector<std::string> fact_turns;  // "step title: reply" of each extraction
  std::vector<bool> finalized;
  std::size_t wrap_ups = 0;
  std::size_t calibrations = 0;
  std::size_t calibrated_done = 0;
  std::optional<ReplanConsult> consult;  // the re-plan runs for real with this consult

  Fixture() {
    // The schedule saves its plan under this root and saved() loads it from the same place, so
    // each Fixture has a plan file of its own.
    runner.project_root = root.path();
    runner.slug = "shop";
    runner.requirement = "Ship the signup flow";
    // The sink keeps a pointer to this Fixture, so the object must stay where it was built; the
    // mutex member already rules out copying or moving it.
    runner.events = events::EventSink([this](events::EngineEvent e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    });
  }

  StepOutcome next_outcome(const plan::PlanStep& s) {
    // Recorded before on_drive runs, so a step whose hook cancels the run is still listed as
    // driven.
    driven.push_back(s.id);
    if (on_drive) on_drive(s);
    auto it = script.find(s.id);
    // A step without a script passes with an empty reply, so tests script just the steps that
    // should differ. Steps spliced in by a re-plan pass in the same way.
    if (it == script.end() || it->second.empty()) return passing();
    StepOutcome out = it->second.front();
    // The last outcome is kept and repeats: a script {x, y} gives x on the first drive and y on
    // every later one. Erasing it too would turn a failing step into a passing one on a second
    // attempt.
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return out;
  }

  // Returns the hooks by value, so a test can replace one before it calls drive_plan_steps itself.
  // Each hook set here captures this and must not be called after the Fixture is gone. A replaced
  // hook no longer fills its recorder unless the new one calls the old, as when_the_gate_begins
  // does.
  ScheduleServices services() {
    ScheduleServices s;
    s.drive_build = [this](const session::SessionRun& run, const phases::RoutePlan&, const plan::PlanStep& st,
                           std::string_view prog, std::set<std::string>&, std::size_t down,
                           session::EarlyForks* ahead) {
      EXPECT_EQ(st.kind, StepKind::Build);
      // The pointer is null for a step that has other work behind it. fill_ahead runs before
      // next_outcome, so the forks it starts exist while on_drive runs and before the step's
      // verdict is known.
      if (ahead != nullptr) {
        seats_ahead_for.push_back(st.id);
        if (fill_ahead) fill_ahead(run, *ahead);
      }
      downstream[st.id] = down;
      progress[st.id] = std::string(prog);
      return next_outcome(st);
    };
    s.drive_review = [this](const session::SessionRun&, const phases::RoutePlan&, const plan::PlanStep& st) {
      EXPECT_EQ(st.kind, StepKind::Review);
      return next_outcome(st);
    };
    s.final_gate = [this](const session::SessionRun&, std::string reply, std::string_view heading,
                          const std::optional<phases::RoutePlan>& route, bool observed, session::EarlyForks ahead) {
      // The holder arrives by value and is destroyed when this hook returns, so the number of
      // waiting forks has to be read here.
      gate_forks_waiting.push_back(ahead.waiting());
      EXPECT_TRUE(heading.empty());
      EXPECT_TRUE(route.has_value());
      EXPECT_FALSE(observed);
      gate_replies.push_back(std::move(reply));
      return gate;
    };
    s.replan = [this](const session::SessionRun& run, plan::Plan& p, const BlockedStep& blocked, bool& used) {
      ++replans;
      replan_around_blocked_step(run, p, blocked, used, consult.value_or(ReplanConsult([](auto, auto) {
                                   return std::optional<std::string>();
                                 })));
    };
    s.extract_facts = [this](const session::SessionRun&, const std::optional<phases::RoutePlan>&, std::size_t n,
                             const FactsTurn& turn) {
      fact_counts.push_back(n);
      fact_turns.push_back(std::string(turn.step) + ": " + std::string(turn.reply));
    };
    s.finalize = [this](const pipeline::AgentRunner&, const phases::RoutePlan&, bool clean) {
      finalized.push_back(clean);
    };
    s.wrap_up = [this](const session::SessionRun&, const phases::RoutePlan&, const plan::Plan&,
                       const std::optional<team::AskedDistill>&) -> std::optional<team::Recipe> {
      ++wrap_ups;
      return std::nullopt;
    };
    s.calibrate = [this](const session::SessionRun&, const phases::RoutePlan&, const std::vector<plan::PlanStep>& st) {
      ++calibrations;
      // Counts the done steps in the list handed to the hook, not in the test's own plan, so
      // calibrated_done shows that calibration sees the plan as it stands after a splice.
      calibrated_done = static_cast<std::size_t>(
          std::count_if(st.begin(), st.end(), [](const auto& x) { return x.status == StepStatus::Done; }));
    };
    return s;
  }

  phases::RoutePlan route(phases::Depth depth = phases::Depth::Standard) {
    phases::RoutePlan r;
    r.request_class = phases::RequestClass::Build;
    r.depth = depth;
    return r;
  }

  // The budget becomes an absolute deadline on the fake clock before the schedule starts. Time
  // passes for it when a test advances the clock, so a budget of 100s is used up by an on_drive
  // that advances 150s.
  ScheduleOutcome drive(plan::Plan& p, std::chrono::seconds budget = 3600s,
                        phases::Depth depth = phases::Depth::Standard, std::stop_token stop = {}) {
    const session::SessionRun run{runner, base, clock, clock.later(budget), std::move(stop)};
    return drive_plan_steps(run, route(depth), p, services());
  }

  std::vector<std::string> notices() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events)
      if (const auto* log = std::get_if<events::Log>(&e)) out.push_back(log->text);
    return out;
  }
  // Step status events and notices in the order sent, status events as
  // "<title> <status>".
  std::vector<std::string> trace() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (const auto* log = std::get_if<events::Log>(&e)) out.push_back(log->text);
      if (const auto* st = std::get_if<events::PlanStepStatus>(&e)) out.push_back(st->title + " " + st->status);
    }
    return out;
  }
  std::vector<std::string> statuses() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events)
      if (const auto* st = std::get_if<events::PlanStepStatus>(&e)) out.push_back(st->title + " " + st->status);
    return out;
  }
  // Counts the times a whole plan was announced, as opposed to the status of a single step. A
  // spliced re-plan is expected to post once.
  std::size_t count_posted() {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const auto& e) {
      return std::holds_alternative<events::PlanPosted>(e);
    }));
  }
  // Reads the plan back from disk instead of from memory, so comparing it with the driven plan
  // shows that the last change was really written.
  std::optional<plan::Plan> saved() { return plan::load_plan(root.path()); }
};

const std::string kBudgetLine =
    "team · time budget reached — finalizing what's complete (raise TOLVAR_RUN_BUDGET_SECS for a longer run)";

// A delivery the final gate held back names what it found, each finding's
// first line, the first five and then how many more.
TEST(Scheduler, AWithheldDeliveryNamesTheFindingsThatHeldItBack) {
  Fixture f;
  // The first finding has two lines on purpose: "more detail" must be missing from the expected
  // text, while the second finding appears whole.
  f.gate = {"", false, {"[governance] server.js: token in source (QK-SEC-001)\nmore detail", "`npm test` failed"}};
  plan::Plan empty;
  EXPECT_EQ(f.drive(empty, 3600s, phases::Depth::Standard),
            ScheduleOutcome(Completed{"", "the final quality check still had findings after its fix rounds: "
                                          "[governance] server.js: token in source (QK-SEC-001); `npm test` failed; "
                                          "delivery was withheld"}));
  // With seven findings, a to e are listed and the remaining 7 - 5 = 2 are given as a count.
  EXPECT_EQ(withheld_findings_text({"a", "b", "c", "d", "e", "f", "g"}), "a; b; c; d; e; and 2 more");
}

// A run counts as clean when every step is done and the gate is clean; an empty plan meets the
// first condition by having no steps. Depth does not affect that: a Fast run is finalized as clean
// and has no reason to report, but it gets no wrap-up. Calibration runs once in each case.
TEST(Scheduler, EndSequenceDecidesCleanFromStepsGateAndDepth) {
  struct Case {
    const char* name;
    bool with_step;
    StepOutcome outcome;
    bool gate_clean;
    phases::Depth depth;
    bool clean;
    std::size_t wrap_ups;
    // An unclean end says why, and that delivery was withheld.
    std::optional<std::string> not_passed;
  };
  // The cases set just the gate's clean flag and leave its findings empty, so this text carries no
  // list after "fix rounds", unlike the one in the test above.
  const std::string dirty = "the final quality check still had findings after its fix rounds; delivery was withheld";
  const std::vector<Case> cases = {
      {"empty plan, clean gate", false, {}, true, phases::Depth::Standard, true, 1, std::nullopt},
      {"empty plan, dirty gate", false, {}, false, phases::Depth::Standard, false, 0, dirty},
      {"all done, clean gate", true, passing(), true, phases::Depth::Deep, true, 1, std::nullopt},
      {"all done, dirty gate", true, passing(), false, phases::Depth::Standard, false, 0, dirty},
      {"all done, clean gate, fast depth", true, passing(), true, phases::Depth::Fast, true, 0, std::nullopt},
      // A blocked step is named with what held it back, its first three gaps.
      {"a blocked step, clean gate", true, failing(), true, phases::Depth::Standard, false, 0,
       "1 of 1 plan step(s) not done (blocked or unfinished) — a: declared build-clean but the build/test failed; "
       "delivery was withheld"},
      {"a step blocked by four gaps", true, failing({"g1", "g2", "g3", "g4"}), true, phases::Depth::Standard, false, 0,
       "1 of 1 plan step(s) not done (blocked or unfinished) — a: g1; g2; g3; delivery was withheld"},
      {"a blocked step that names no gap", true, failing({}), true, phases::Depth::Standard, false, 0,
       "1 of 1 plan step(s) not done (blocked or unfinished); delivery was withheld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.gate.clean = c.gate_clean;
    plan::Plan p = c.with_step ? plan_of({step("a")}) : plan::Plan{};
    if (c.with_step) f.script["a"] = {c.outcome};
    EXPECT_EQ(f.drive(p, 3600s, c.depth), ScheduleOutcome(Completed{"", c.not_passed}));
    ASSERT_FALSE(f.notices().empty());
    EXPECT_EQ(f.notices().front(), c.with_step ? "team · scheduling 1 step(s) over the team (1 build · 0 review)"
                                               : "team · scheduling 0 step(s) over the team (0 build · 0 review)");
    EXPECT_EQ(f.gate_replies.size(), 1u);
    // Comparing the whole vector also checks that finalize was called exactly once.
    EXPECT_EQ(f.finalized, std::vector<bool>{c.clean});
    EXPECT_EQ(f.wrap_ups, c.wrap_ups);
    EXPECT_EQ(f.calibrations, 1u);  // always, clean or not
  }
}

// Downstream counts dependents through the whole chain, so b has 2 (c and d), c has 1, a and d
// have 0. The ready set is chosen again after each step: first a(0) and b(2) give b, then a(0) and
// c(1) give c, then a and d tie at 0 and a goes first because it stands earlier in the plan.
TEST(Scheduler, ReadyStepsGoByDownstreamWorkThenPlanOrder) {
  Fixture f;
  plan::Plan p = plan_of({step("a"), step("b"), step("c", StepKind::Build, {"b"}), step("d", StepKind::Build, {"c"})});
  f.drive(p);
  EXPECT_EQ(f.driven, (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(f.downstream["b"], 2u);
  EXPECT_EQ(f.downstream["c"], 1u);
  EXPECT_EQ(f.downstream["a"], 0u);
  // The progress text is computed with the step active in the plan.
  plan::Plan at_b = plan_of({step("a"), step("b", StepKind::Build, {}, StepStatus::Active),
                             step("c", StepKind::Build, {"b"}), step("d", StepKind::Build, {"c"})});
  // The expected text is computed from at_b, where b is already active. If the schedule built the
  // progress text before it marked the step, the two would differ.
  EXPECT_EQ(f.progress["b"], plan::plan_progress_recitation(at_b.steps, "b"));
  EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Title b active", "Title b done", "Title c active",
                                                     "Title c done", "Title a active", "Title a done",
                                                     "Title d active", "Title d done"}));
  EXPECT_EQ(f.finalized, std::vector<bool>{true});
}

TEST(Scheduler, ThePlanFileShowsEveryChangeAsItHappens) {
  Fixture f;
  plan::Plan p = plan_of({step("a"), step("b", StepKind::Build, {"a"}), step("c", StepKind::Build, {"b"})});
  // b blocks and the default consult offers no new plan, so c is never driven and is blocked
  // through its dependency. That is why there are two snapshots for three steps.
  f.script["b"] = {failing()};
  std::vector<std::vector<std::string>> seen;
  f.on_drive = [&](const plan::PlanStep&) {
    const auto on_disk = f.saved();
    // ASSERT_TRUE returns from this lambda alone, not from the test. If no plan were on disk, the
    // snapshot would be skipped and the comparison of seen below would fail too.
    ASSERT_TRUE(on_disk);
    seen.push_back(on_disk->step_statuses());
  };
  f.drive(p);
  // Each driver finds its own step active and earlier verdicts written.
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"active", "pending", "pending"},
                                                         {"done", "active", "pending"}}));
  // At the end the cascade's change is written too.
  const auto final_plan = f.saved();
  ASSERT_TRUE(final_plan);
  EXPECT_EQ(final_plan->step_statuses(), (std::vector<std::string>{"done", "blocked", "blocked"}));
  // Compares the complete plans, so a change left in memory and not saved is caught even when the
  // statuses agree.
  EXPECT_EQ(*final_plan, p);
}

// A build step must be both accepted and show progress to be done. A review that was accepted
// without being driven, because it had no seats, is done, while one that was driven and accepted
// without progress is blocked. The status in the plan, the event sent and the flag given to
// finalize must agree in each case.
TEST(Scheduler, StepStatusFollowsAcceptanceProgressAndKind) {
  struct Case {
    const char* name;
    StepKind kind;
    StepOutcome outcome;
    StepStatus status;
  };
  const std::vector<Case> cases = {
      {"build accepted with progress", StepKind::Build, passing(), StepStatus::Done},
      {"build accepted without progress", StepKind::Build, {{}, {}, true, true, false}, StepStatus::Blocked},
      {"build not accepted", StepKind::Build, failing(), StepStatus::Blocked},
      {"review with no seats", StepKind::Review, empty_review(), StepStatus::Done},
      {"review corroborated by the floor", StepKind::Review, {{}, {"[governance] x"}, true, true, false},
       StepStatus::Blocked},
      {"review not accepted", StepKind::Review, {{}, {}, false, true, false}, StepStatus::Blocked},
      {"review never driven", StepKind::Review, {{}, {}, false, false, false}, StepStatus::Blocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    plan::Plan p = plan_of({step("a", c.kind)});
    f.script["a"] = {c.outcome};
    // A blocked step still ends in Completed, even when it is the only one. A review that was
    // never driven does not give Unavailable either; that result is kept for a first build step.
    EXPECT_TRUE(std::holds_alternative<Completed>(f.drive(p)));
    EXPECT_EQ(p.steps[0].status, c.status);
    EXPECT_EQ(f.statuses(), (std::vector<std::string>{status_line("a", "active"),
                                                       status_line("a", plan::status_name(c.status))}));
    EXPECT_EQ(f.finalized, std::vector<bool>{c.status == StepStatus::Done});
  }
}

// Unavailable hands the plan back as if nothing had run: a returns from active to pending, the
// file is saved that way, and b is not tried. The partial reply travels in the result. The gate,
// finalize, calibration and wrap-up are all skipped, since there is no work to settle.
TEST(Scheduler, AFirstBuildStepTheBaseNeverWorkedOnMakesSchedulingUnavailable) {
  Fixture f;
  plan::Plan p = plan_of({step("a"), step("b")});
  f.script["a"] = {{"half a reply", {}, false, false, false}};
  EXPECT_EQ(f.drive(p), ScheduleOutcome(Unavailable{"half a reply"}));
  EXPECT_EQ(f.driven, std::vector<std::string>{"a"});
  EXPECT_EQ(p.steps[0].status, StepStatus::Pending);
  EXPECT_EQ(f.saved(), p);
  EXPECT_EQ(f.statuses(), (std::vector<std::string>{"Title a active", "Title a pending"}));
  EXPECT_TRUE(f.gate_replies.empty());
  EXPECT_TRUE(f.finalized.empty());
  EXPECT_EQ(f.calibrations, 0u);
  EXPECT_EQ(f.wrap_ups, 0u);
}

TEST(Scheduler, OnlyTheFirstStepOfTheCallCanMakeItUnavailable) {
  struct Case {
    const char* name;
    std::vector<plan::PlanStep> steps;
    std::vector<std::string> expected;  // statuses at the end
  };
  const std::vector<Case> cases = {
      // A review step first, then the undriven build step: simply blocked.
      {"review first", {step("r", StepKind::Review), step("a", StepKind::Build, {"r"})}, {"done", "blocked"}},
      // A done step of an earlier run is not a step of this call.
      {"resumed plan", {step("x", StepKind::Build, {}, StepStatus::Done), step("y"), step("a", StepKind::Build, {"y"})},
       {"done", "done", "blocked"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    plan::Plan p = plan_of(c.steps);
    // Both scripts are set for both cases. An entry for an id the plan does not have is never
    // looked up, so "r" has no effect on the resumed plan.
    f.script["r"] = {empty_review()};
    f.script["a"] = {undriven()};
    EXPECT_TRUE(std::holds_alternative<Completed>(f.drive(p)));
    EXPECT_EQ(p.step_statuses(), c.expected);
    EXPECT_EQ(f.gate_replies.size(), 1u);
  }
}

// A step left active by an earlier run is not picked up again; just the pending c is driven, its
// dependency a being done already. The stale b keeps its status and makes the run end unclean,
// although every step driven here passed.
TEST(Scheduler, AResumedPlanSkipsDoneAndStaleActiveSteps) {
  Fixture f;
  plan::Plan p = plan_of({step("a", StepKind::Build, {}, StepStatus::Done), step("b", StepKind::Build, {}, StepStatus::Active),
                          step("c", StepKind::Build, {"a"})});
  f.drive(p);
  EXPECT_EQ(f.driven, std::vector<std::string>{"c"});
  EXPECT_EQ(p.step_statuses(), (std::vector<std::string>{"done", "active", "done"}));
  EXPECT_EQ(f.finalized, std::vector<bool>{false});  // a step is not done
}

TEST(Scheduler, StopsStartingStepsAtThirtyTwo) {
  Fixture f;
  std::vector<plan::PlanStep> steps;
  // The steps are independent and all have 0 downstream, so they run in plan order and the cap of
  // 32 leaves exactly the last one, s32, pending. Each passes, which keeps the breaker out of this
  // test.
  for (int i = 0; i < 33; ++i) steps.push_back(step(fmt::format("s{:02}", i)));
  plan::Plan p = plan_of(steps);
  f.drive(p);
  EXPECT_EQ(f.driven.size(), MAX_STEP_TRANSITIONS);
  EXPECT_EQ(p.steps.back().status, StepStatus::Pending);
  EXPECT_EQ(f.saved()->steps.back().status, StepStatus::Pending);
  EXPECT_EQ(f.gate_replies.size(), 1u);
  EXPECT_EQ(f.finalized, std::vector<bool>{false});
  EXPECT_EQ(f.wrap_ups, 0u);
  // Reaching the step cap must not be reported as running out of time, although both end the
  // schedule with steps left over and still run the gate.
  for (const std::string& line : f.notices()) EXPECT_EQ(line.find("time budget"), std::string::npos);
}

// A budget of 0s puts the deadline at the start time, yet a is still driven and the schedule ends
// before b. In the second case a takes 150s of 100s and is allowed to finish. In both the work
// done so far goes through the gate and is finalized as unclean, because b is still pending.
TEST(Scheduler, TheTimeBudgetIsCheckedBetweenStepsNeverBeforeTheFirst) {
  struct Case {
    const char* name;
    std::chrono::seconds budget;
    std::chrono::seconds step_takes;
  };
  const std::vector<Case> cases = {{"already passed at the start", 0s, 0s},
                                   {"spent by the first step", 100s, 150s}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Moving the clock inside the drive is what makes a step take time; nothing really sleeps.
    f.on_drive = [&](const plan::PlanStep&) { f.clock.advance(c.step_takes); };
    plan::Plan p = plan_of({step("a"), step("b")});
    f.drive(p, c.budget);
    EXPECT_EQ(f.driven, std::vector<std::string>{"a"});
    EXPECT_EQ(f.trace(), (std::vector<std::string>{"team · scheduling 2 step(s) over the team (2 build · 0 review)",
                                                    "Title a active", "Title a done", kBudgetLine}));
    EXPECT_EQ(p.step_statuses(), (std::vector<std::string>{"done", "pending"}));
    EXPECT_EQ(f.gate_replies.size(), 1u);
    EXPECT_EQ(f.finalized, std::vector<bool>{false});
  }
}

TEST(Scheduler, ThreeFailedBuildStepsTripTheBreakerWithOneReplanBetween) {
  Fixture f;
  // s1 has a dependent, so its block spends the one re-plan (the consult
  // answers nothing); s2 is blocked without a second attempt; s3 trips.
  plan::Plan p = plan_of({step("s1"), step("s2"), step("s3"), step("s4"), step("t", StepKind::Build, {"s1"})});
  for (const char* id : {"s1", "s2", "s3"}) f.script[id] = {failing()};
  // All five steps are unfinished, four blocked and s4 pending, hence "5 of 5". The message names
  // the three that failed with gaps; t was blocked through s1 without running and s4 never
  // started, so neither has a gap to show.
  const std::string gap = "declared build-clean but the build/test failed";
  EXPECT_EQ(f.drive(p), ScheduleOutcome(Completed{
                            "", "5 of 5 plan step(s) not done (blocked or unfinished) — s1: " + gap + " | s2: " + gap +
                                    " | s3: " + gap + "; delivery was withheld"}));
  // s1 goes first because t depends on it, giving it a downstream count of 1; s2 and s3 follow in
  // plan order. The third failure in a row stops the schedule before s4.
  EXPECT_EQ(f.driven, (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(f.replans, 1u);
  // The order matters here: the breaker's notice follows the verdict of s3, and the cascade that
  // blocks t comes after the breaker, so dependents are settled even when the schedule stops
  // early.
  const std::vector<std::string> expected_tail = {
      "Title s3 active", "Title s3 blocked",
      "team · circuit breaker tripped: 3 consecutive 'build-verify' failures with no progress — stopping the schedule "
      "early (last failing step: Title s3). The base could not make the plan steps pass their acceptance; fix the "
      "blocker or raise the plan quality, then /continue.",
      "Title t blocked", "team · 1 plan step(s) skipped because a step they depend on is blocked (marked blocked, not run)"};
  const std::vector<std::string> trace = f.trace();
  // Has to be a fatal check: the next statement steps back from trace.end() by the length of the
  // tail, which would be undefined behaviour on a shorter trace.
  ASSERT_GE(trace.size(), expected_tail.size());
  EXPECT_EQ(std::vector<std::string>(trace.end() - static_cast<std::ptrdiff_t>(expected_tail.size()), trace.end()),
            expected_tail);
  EXPECT_EQ(p.step_statuses(), (std::vector<std::string>{"blocked", "blocked", "blocked", "pending", "blocked"}));
  EXPECT_EQ(f.saved(), p);
  EXPECT_EQ(f.gate_replies.size(), 1u);
  EXPECT_EQ(f.finalized, std::vector<bool>{false});
  EXPECT_EQ(f.wrap_ups, 0u);
  EXPECT_EQ(f.calibrations, 1u);
}

// The count goes 1, 2, then 1 for the review, then 1, 2, 3, so the first case trips at step 6 and
// leaves step 7. In the second, the done step 3 keeps the count at 2 at most. In the third, steps
// 2 and 3 leave it at 1, so steps 4 and 5 bring it to 3 and step 6 is not driven.
TEST(Scheduler, BreakerCountsOnlyConsecutiveSameKindFailuresOfDrivenSteps) {
  struct Case {
    const char* name;
    std::vector<plan::PlanStep> steps;
    std::map<std::string, std::vector<StepOutcome>> script;
    std::size_t driven;
    bool tripped;
  };
  const StepOutcome review_fail{{}, {}, false, true, false};
  const std::vector<Case> cases = {
      // A change of kind restarts the count: the sixth record trips.
      {"kinds b b r b b b",
       {step("1"), step("2"), step("3", StepKind::Review), step("4"), step("5"), step("6"), step("7")},
       {{"1", {failing()}}, {"2", {failing()}}, {"3", {review_fail}}, {"4", {failing()}}, {"5", {failing()}},
        {"6", {failing()}}, {"7", {failing()}}},
       6, true},
      // A done step resets the count.
      {"fail fail done fail fail",
       {step("1"), step("2"), step("3"), step("4"), step("5")},
       {{"1", {failing()}}, {"2", {failing()}}, {"4", {failing()}}, {"5", {failing()}}},
       5, false},
      // A step never driven neither records nor resets; accepted without
      // progress likewise.
      {"fail, undriven, no-progress, fail, fail",
       {step("1"), step("2"), step("3"), step("4"), step("5"), step("6")},
       {{"1", {failing()}}, {"2", {undriven()}}, {"3", {{{}, {}, true, true, false}}}, {"4", {failing()}},
        {"5", {failing()}}, {"6", {failing()}}},
       5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.script = c.script;
    plan::Plan p = plan_of(c.steps);
    f.drive(p);
    EXPECT_EQ(f.driven.size(), c.driven);
    bool tripped = false;
    for (const std::string& line : f.notices()) tripped |= line.find("stopping the schedule early") != std::string::npos;
    EXPECT_EQ(tripped, c.tripped);
    EXPECT_EQ(f.gate_replies.size(), 1u);
  }
}

TEST(Scheduler, ASplicedReplanIsDrivenAndCanStillFinishClean) {
  Fixture f;
  plan::Plan p = plan_of({step("a"), step("b", StepKind::Build, {"a"}), step("c", StepKind::Build, {"b"})});
  f.script["b"] = {failing()};
  // The answer replaces the blocked b and its dependent c with b1 and c1. b1 depends on a, which
  // is done and stays in the plan, so it is ready at once. Neither new id has a script, so both
  // pass.
  f.consult = [](std::string_view, std::string) -> std::optional<std::string> {
    return R"({"steps":[{"id":"b1","title":"Smaller API","seat":"backend-engineer","depends_on":["a"],)"
           R"("acceptance":"build-test"},{"id":"c1","title":"Form","seat":"frontend-engineer","depends_on":["b1"],)"
           R"("acceptance":"build-test"}]})";
  };
  EXPECT_EQ(f.drive(p), ScheduleOutcome(Completed{""}));
  // The blocked b counts as driven but is gone from the final plan, which holds a, b1 and c1. That
  // is why the run can end clean in spite of the failure, with three done steps and not four.
  EXPECT_EQ(f.driven, (std::vector<std::string>{"a", "b", "b1", "c1"}));
  EXPECT_EQ(f.count_posted(), 1u);
  ASSERT_EQ(p.steps.size(), 3u);
  EXPECT_EQ(p.step_statuses(), (std::vector<std::string>{"done", "done", "done"}));
  EXPECT_EQ(f.saved(), p);
  EXPECT_EQ(f.finalized, std::vector<bool>{true});
  EXPECT_EQ(f.wrap_ups, 1u);
  EXPECT_EQ(f.calibrated_done, 3u);
}

TEST(Scheduler, FactsAreExtractedAfterEachDoneBuildStepWithTheRunningCount) {
  Fixture f;
  plan::Plan p = plan_of({step("b1"), step("r1", StepKind::Review, {"b1"}), step("b2", StepKind::Build, {"r1"}),
                          step("b3", StepKind::Build, {"r1"})});
  f.script["b1"] = {passing("b1 wrote server.js; start with npm start")};
  f.script["r1"] = {passing("review looked fine")};
  f.script["b2"] = {failing()};
  f.script["b3"] = {passing("b3 added the tests; npm test runs them")};
  f.drive(p);
  EXPECT_EQ(f.driven, (std::vector<std::string>{"b1", "r1", "b2", "b3"}));
  // b1 gives count 1, the review r1 gives no extraction, the blocked b2 gives none either, and b3
  // gives 2. The number is the count of done build steps so far, not the position in the plan.
  EXPECT_EQ(f.fact_counts, (std::vector<std::size_t>{1, 2}));
  // Each extraction is given the step it follows and that step's own reply,
  // never an earlier one.
  EXPECT_EQ(f.fact_turns, (std::vector<std::string>{"Title b1: b1 wrote server.js; start with npm start",
                                                    "Title b3: b3 added the tests; npm test runs them"}));
}

// Where the base's forks run at once, a step's facts are asked beside what
// follows: the final gate starts while the extraction is still waiting, and
// the schedule ends only once the extraction has. Where they do not, the
// extraction is over before the gate begins.
// Calls `began` as the final gate begins, then runs the gate as it was.
void when_the_gate_begins(ScheduleServices& services, std::function<void()> began) {
  // The capture copies the current gate before the assignment replaces it. Capturing services by
  // reference and calling services.final_gate inside would make the hook call itself without end.
  services.final_gate = [gate = services.final_gate, began = std::move(began)](
                            const session::SessionRun& run, std::string reply, std::string_view heading,
                            const std::optional<phases::RoutePlan>& route, bool observed, session::EarlyForks ahead) {
    began();
    return gate(run, std::move(reply), heading, route, observed, std::move(ahead));
  };
}

TEST(Scheduler, FactsAreAskedBesideTheFinalGateWhereForksRunAtOnce) {
  for (const bool concurrent : {true, false}) {
    SCOPED_TRACE(concurrent ? "forks at once" : "forks one by one");
    Fixture f;
    f.base.forks_concurrently(concurrent);
    plan::Plan p = plan_of({step("b1")});
    std::mutex mutex;
    std::condition_variable changed;
    bool gate_began = false, facts_done = false, facts_saw_gate = false, gate_saw_facts_done = false;
    ScheduleServices services = f.services();
    services.extract_facts = [&](const session::SessionRun&, const std::optional<phases::RoutePlan>&, std::size_t,
                                 const FactsTurn& turn) {
      EXPECT_EQ(turn.step, "Title b1");
      // The wait gives up the mutex while it sleeps, which lets the gate's hook take it and set
      // gate_began. It is bounded by kEventWait, so a schedule that waits for the facts before it
      // starts the gate fails the expectation instead of hanging.
      std::unique_lock lock(mutex);
      // Asked beside the gate, it waits for the gate to begin; asked before
      // it, the gate cannot have begun.
      facts_saw_gate = concurrent ? changed.wait_for(lock, test_support::kEventWait, [&] { return gate_began; })
                                  : gate_began;
      facts_done = true;
      changed.notify_all();
    };
    when_the_gate_begins(services, [&] {
      // Setting gate_began and reading facts_done under one lock makes the result certain: a
      // waiting extraction cannot wake and finish between the two, so with concurrent forks
      // gate_saw_facts_done is false.
      std::lock_guard lock(mutex);
      gate_began = true;
      gate_saw_facts_done = facts_done;
      changed.notify_all();
    });
    const session::SessionRun run{f.runner, f.base, f.clock, f.clock.later(3600s), {}};
    drive_plan_steps(run, f.route(), p, services);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(facts_done) << "the schedule ended before its facts were asked";
    EXPECT_EQ(facts_saw_gate, concurrent);
    EXPECT_EQ(gate_saw_facts_done, !concurrent);
  }
}

// The success recipe's consult is asked beside the final gate where forks
// run at once and every step is done: it waits for the gate to begin, and
// what it answered reaches the wrap-up of a clean build. Where forks run one
// by one, on a fast route, or with a step left open, it is not asked ahead,
// and a gate that is not clean means no wrap-up takes it.
TEST(Scheduler, TheRecipeIsAskedBesideTheFinalGateAndTakenOnlyWhenClean) {
  struct Case {
    const char* name;
    bool concurrent;
    bool step_done;
    bool gate_clean;
    phases::Depth depth;
    bool asked_beside;
    bool wrapped_with_answer;
  };
  const std::vector<Case> cases{
      {"forks at once, clean", true, true, true, phases::Depth::Standard, true, true},
      {"forks at once, gate not clean", true, true, false, phases::Depth::Standard, true, false},
      {"forks one by one", false, true, true, phases::Depth::Standard, false, false},
      {"fast route", true, true, true, phases::Depth::Fast, false, false},
      {"a step blocked", true, false, true, phases::Depth::Standard, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.base.forks_concurrently(c.concurrent);
    f.gate.clean = c.gate_clean;
    plan::Plan p = plan_of({step("b1")});
    if (!c.step_done) f.script["b1"] = {failing()};
    std::mutex mutex;
    std::condition_variable changed;
    bool gate_began = false, asked = false, asked_saw_gate = false;
    // Has three states: unset means the wrap-up never ran, an empty string means it ran without an
    // answer asked ahead, and any other text is the answer it was given.
    std::optional<std::string> wrapped_answer;
    ScheduleServices services = f.services();
    services.replan = nullptr;
    // Fixture::services() installs no ask_recipe, so a test that wants the consult has to add it.
    // This one waits for the gate to begin, and so can succeed only if the schedule asks it beside
    // the gate and not before it.
    services.ask_recipe = [&](const session::SessionRun&,
                              const std::vector<plan::PlanStep>& steps) -> std::optional<team::AskedDistill> {
      EXPECT_EQ(steps.size(), 1u);
      std::unique_lock lock(mutex);
      asked_saw_gate = changed.wait_for(lock, test_support::kEventWait, [&] { return gate_began; });
      asked = true;
      return team::AskedDistill{"Plan steps that worked:\nb1", std::string(R"({"patterns":["p"]})")};
    };
    when_the_gate_begins(services, [&] {
      std::lock_guard lock(mutex);
      gate_began = true;
      changed.notify_all();
    });
    services.wrap_up = [&](const session::SessionRun&, const phases::RoutePlan&, const plan::Plan&,
                           const std::optional<team::AskedDistill>& taken) -> std::optional<team::Recipe> {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(asked || !c.asked_beside) << "the wrap-up ran before the consult asked beside the gate ended";
      if (taken) wrapped_answer = taken->answer.value_or("");
      else wrapped_answer = "";
      return std::nullopt;
    };
    const session::SessionRun run{f.runner, f.base, f.clock, f.clock.later(3600s), {}};
    drive_plan_steps(run, f.route(c.depth), p, services);
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, c.asked_beside);
    EXPECT_EQ(asked_saw_gate, c.asked_beside);
    // True for the first and third cases. In the third, forks run one by one, so the wrap-up does
    // take place but receives no answer, and the empty string is expected.
    const bool wraps_up = c.step_done && c.gate_clean && c.depth != phases::Depth::Fast;
    ASSERT_EQ(wrapped_answer.has_value(), wraps_up);
    if (wraps_up) {
      EXPECT_EQ(*wrapped_answer, c.wrapped_with_answer ? R"({"patterns":["p"]})" : "");
    }
  }
}

// c passes with an empty reply, so the gate must receive "second" from b and not an empty text.
// The gate's own reply replaces it in the result when it is not empty, as with "fixed"; otherwise
// "second" is returned.
TEST(Scheduler, TheLastNonEmptyReplyIsHandedOnAndReturned) {
  struct Case {
    const char* name;
    std::string gate_reply;
    std::string returned;
  };
  for (const Case& c : std::vector<Case>{{"gate fixed nothing", "", "second"}, {"gate fixed", "fixed", "fixed"}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.gate = {c.gate_reply, true, {}};
    plan::Plan p = plan_of({step("a"), step("b", StepKind::Build, {"a"}), step("c", StepKind::Build, {"b"})});
    f.script["a"] = {passing("first")};
    f.script["b"] = {passing("second")};
    f.script["c"] = {passing("")};
    EXPECT_EQ(f.drive(p), ScheduleOutcome(Completed{c.returned}));
    EXPECT_EQ(f.gate_replies, std::vector<std::string>{"second"});
  }
}

TEST(Scheduler, AStoppedRunEndsBetweenStepsAndSettlesNothing) {
  Fixture f;
  std::stop_source stop;
  // The stop is requested while a is being driven, and the drive itself still returns a passing
  // outcome. The schedule must notice the stop before it records that verdict, so the file keeps a
  // as active and b is not started.
  f.on_drive = [&](const plan::PlanStep&) { stop.request_stop(); };
  plan::Plan p = plan_of({step("a"), step("b")});
  try {
    f.drive(p, 3600s, phases::Depth::Standard, stop.get_token());
    // Reached if the schedule returns normally. FAIL records the failure and leaves the test
    // without throwing, so the catch below cannot hide it.
    FAIL() << "a stopped schedule must not return";
  } catch (const runtime::RuntimeError& e) {
    EXPECT_EQ(e.kind(), runtime::RuntimeError::Kind::Cancelled);
  }
  EXPECT_EQ(f.driven, std::vector<std::string>{"a"});
  EXPECT_EQ(f.saved()->step_statuses(), (std::vector<std::string>{"active", "pending"}));
  EXPECT_TRUE(f.gate_replies.empty());
  EXPECT_TRUE(f.finalized.empty());
}

// The seats' forks start only in the step after which nothing but the final
// gate is left; a step with more work behind it starts none.
TEST(Scheduler, OnlyTheStepThatLeavesTheGateNextIsHandedTheSeatsForks) {
  // With two independent builds b1 gets no holder, because b2 is still to come. When a review
  // follows the last build, nobody gets one: b1 has the review behind it, and the review driver
  // takes no holder.
  struct Case {
    const char* name;
    std::vector<plan::PlanStep> steps;
    std::vector<std::string> handed;
  };
  const std::vector<Case> cases{
      {"a chain of builds", {step("b1"), step("b2", StepKind::Build, {"b1"})}, {"b2"}},
      {"independent builds", {step("b1"), step("b2")}, {"b2"}},
      {"a review after the last build", {step("b1"), step("r1", StepKind::Review, {"b1"})}, {}},
      {"one build", {step("b1")}, {"b1"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    plan::Plan p = plan_of(c.steps);
    f.drive(p);
    EXPECT_EQ(f.seats_ahead_for, c.handed) << c.name;
  }
}

// What the last build step started reaches the gate whole; a step that did
// not pass hands the gate nothing.
TEST(Scheduler, TheForksTheLastBuildStepStartedReachTheGateUnlessItFailed) {
  for (const bool passes : {true, false}) {
    Fixture f;
    f.base.forks_concurrently(true);
    f.base.forks([&f] { return std::make_unique<FakeSession>(f.clock); });
    f.fill_ahead = [](const session::SessionRun& run, session::EarlyForks& ahead) {
      // Two seats, and the forks the step's own consults will take.
      ahead = session::EarlyForks(run.session, run.clock, run.stop, 2 + run.consults_ahead, session::ForkContext::Fresh);
    };
    // The forks are started before this verdict is known, so the failing case checks that ones
    // already running are withheld from the gate.
    if (!passes) f.script["b1"] = {failing()};
    plan::Plan p = plan_of({step("b1")});
    f.drive(p);
    // More than two forks may be started, 2 plus consults_ahead, yet the gate must see exactly the
    // two for the seats. Those meant for the step's own consults are not passed on with them.
    EXPECT_EQ(f.gate_forks_waiting, std::vector<std::size_t>{passes ? 2u : 0u}) << passes;
  }
}

// The consults the last build step's end asks (its facts, the recipe beside
// the gate) come up with the seats' forks while the step's checks run, and
// take those forks: no fork starts beside the seats' questions.
TEST(Scheduler, TheLastStepsConsultsTakeForksStartedWithTheSeatsDuringItsChecks) {
  Fixture f;
  // Atomic because forks may be created on another thread while the step's hook polls the number.
  std::atomic<std::size_t> started{0};
  f.base.forks_concurrently(true);
  f.base.forks([&] {
    ++started;
    return std::make_unique<FakeSession>(f.clock);
  });
  bool up_during_checks = false;
  f.fill_ahead = [&](const session::SessionRun& run, session::EarlyForks& ahead) {
    // Two seats are asked for, and the forks for the facts and recipe consults come on top, which
    // gives the 4 the next line waits for. The wait runs inside the step's drive, so it shows that
    // they are up before the step ends.
    ahead = early_review_forks(run, director_review_team(run, {plan::Seat::FrontendEngineer, plan::Seat::QaEngineer}));
    up_during_checks = test_support::eventually([&] { return started == 4; });
  };
  ScheduleServices services = f.services();
  std::atomic<std::size_t> consulted{0};
  services.extract_facts = [&](const session::SessionRun& run, const std::optional<phases::RoutePlan>&, std::size_t,
                               const FactsTurn&) {
    // No question is asked; creating the consult is enough to take a fork. If it did not find one
    // ready it would start its own, and started would rise above 4.
    session::RunConsult consult(run, session::ForkContext::Fresh);
    ++consulted;
  };
  services.ask_recipe = [&](const session::SessionRun& run,
                            const std::vector<plan::PlanStep>&) -> std::optional<team::AskedDistill> {
    session::RunConsult consult(run, session::ForkContext::Fresh);
    ++consulted;
    return std::nullopt;
  };
  plan::Plan p = plan_of({step("b1")});
  const session::SessionRun run{f.runner, f.base, f.clock, f.clock.later(3600s), {}};
  drive_plan_steps(run, f.route(), p, services);
  EXPECT_TRUE(up_during_checks) << "forks started by the checks' end: " << started.load();
  EXPECT_EQ(consulted.load(), 2u);
  EXPECT_EQ(started.load(), 4u) << "a consult started a fork of its own";
  // Four forks were started and two went to the consults, which leaves 4 - 2 = 2 for the gate.
  EXPECT_EQ(f.gate_forks_waiting, std::vector<std::size_t>{2u}) << "the seats' forks reach the gate as the seats'";
}

// A cancel while the seats' forks wait for the gate ends their processes
// before the schedule's cancel reaches its caller.
TEST(Scheduler, ACancelAfterTheLastBuildStepEndsTheSeatsForksProcesses) {
  Fixture f;
  std::mutex pids_mutex;
  std::vector<pid_t> pids;
  f.base.forks_concurrently(true);
  f.base.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
    // Real processes are used here because the test must see them end. Each pid is noted before
    // the child is moved into its session, since the local object no longer owns the process
    // afterwards.
    platform::Child child = test_support::sleeping_child();
    {
      std::lock_guard lock(pids_mutex);
      pids.push_back(child.pid());
    }
    return std::make_unique<test_support::ProcessFork>(std::move(child));
  });
  std::stop_source stop;
  f.fill_ahead = [&](const session::SessionRun& run, session::EarlyForks& ahead) {
    // The forks get an empty stop token instead of run.stop, so the cancel cannot reach them
    // directly. Their processes end only if the schedule lets go of the holder on its way out.
    ahead = session::EarlyForks(run.session, run.clock, {}, 2, session::ForkContext::Fresh);
    // Waits for both processes before the stop is requested, so neither can be missing from the
    // later check just because it had not started yet. On a timeout the assertion leaves this hook
    // without cancelling, the schedule returns normally, and FAIL below reports it.
    ASSERT_TRUE(test_support::eventually([&] {
      std::lock_guard lock(pids_mutex);
      return pids.size() == 2;
    }));
    stop.request_stop();  // Ctrl-C while the step's checks run
  };
  plan::Plan p = plan_of({step("b1")});
  try {
    f.drive(p, 3600s, phases::Depth::Standard, stop.get_token());
    FAIL() << "a stopped schedule must not return";
  } catch (const runtime::RuntimeError& e) {
    EXPECT_EQ(e.kind(), runtime::RuntimeError::Kind::Cancelled);
  }
  EXPECT_TRUE(f.gate_replies.empty());
  std::lock_guard lock(pids_mutex);
  ASSERT_EQ(pids.size(), 2u);
  // On Linux a process keeps its /proc entry until it has been reaped, so this asks for more than
  // a kill: the children must also have been waited for by the time the cancel reaches the caller.
  for (const pid_t pid : pids)
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "an early fork outlived the cancel";
}

}  // namespace
}  // namespace tolvar::agent::director
