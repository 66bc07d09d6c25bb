/*
 * Drives single steps of a build plan through their rounds on a scripted live session and checks
 * the outcome, the texts sent, the notices and the statistics kept under the project root.
 * `StepRun` wraps the scripted session in `WorkingBase`, which changes files as a chosen turn is
 * sent, so the checks after that turn meet real files. The step tests put the starting files in
 * place, script turns and effects, and only then drive the step. Turn lengths and deadlines run on
 * a fake clock. The last tests also hand in a set of early forks and follow it from a round's
 * checks to the gate's review.
 */
#include "agent/director/build_step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/learning/dev_errors.hpp"
#include "agent/learning/lessons.hpp"
#include "agent/learning/reflections.hpp"
#include "agent/director/auto_qc.hpp"
#include "agent/team/acceptance_stats.hpp"
#include "process_fork.hpp"
#include "support/scoped_lang.hpp"
#include "support/eventually.hpp"
#include "turn_fixture.hpp"
#include "support/forwarding_session.hpp"

namespace tolvar::agent::director {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plan::Seat;
using test_support::FakeSession;
using test_support::TurnFixture;
namespace script = test_support::script;

// `count_notice` compares whole lines, so this text must match the notice to the character, the
// dash included.
constexpr std::string_view kSkipped =
    "team · time budget reached — skipping further fix rounds on this step (raise TOLVAR_RUN_BUDGET_SECS for more)";
// The one gap of a step without declared evidence while the project holds no source file; the fix
// directive quotes it word for word.
constexpr std::string_view kNoSource = "0 source file(s) on disk";
// Plays two parts: it is the text `module_step` requires in `src/app.ts`, and it is quoted inside
// `kModuleGap`, which is what makes that gap read like a failed dependency.
constexpr std::string_view kModuleError = "Error: Cannot find module 'left-pad'";
// The gap of a step that declares `src/app.ts` must contain the error text
// while it does not: it reads as an error of the dependency family.
constexpr std::string_view kModuleGap =
    "declared `src/app.ts` contains \"Error: Cannot find module 'left-pad'\" but the file does not contain it";

// The base's work on disk: the effect registered for the n-th turn sent to
// the live session (from 1) runs when that turn is sent, before its events.
class WorkingBase final : public test_support::ForwardingSession {
 public:
  using ForwardingSession::ForwardingSession;

  // Keeps one effect per turn number, so a second registration for the same turn replaces the
  // first. It returns the session to allow chaining.
  WorkingBase& on_turn(int turn, std::function<void()> effect) {
    effects_[turn] = std::move(effect);
    return *this;
  }

  void send_turn(const std::string& text) override {
    // The inner session takes the text first, so the send is already recorded when the effect
    // runs. An effect that looks at the disk or at processes therefore sees the state exactly
    // between this send and the turn's events.
    inner().send_turn(text);
    // The count is raised before the lookup, which makes the first send turn 1. Turns without an
    // effect are counted too, so `on_turn(2, ...)` means the second send whatever the first one
    // did.
    const auto found = effects_.find(++sends_);
    if (found != effects_.end()) found->second();
  }

 private:
  std::map<int, std::function<void()>> effects_;
  int sends_ = 0;
};

// Everything one driven step needs. Members are built in the order they are declared: the language
// is set before the fixture exists, and `f` must stay ahead of `base`, which is constructed on
// `f.base`.
struct StepRun {
  test_support::ScopedLang lang{i18n::Lang::En};  // the notices are matched in English
  TurnFixture f;
  WorkingBase base{f.base};

  // The deadline is worked out from the clock at the moment of the call. Two steps that should
  // share one run must therefore share one returned value, as the test on reflections across two
  // steps does, instead of calling this twice.
  session::SessionRun run(std::chrono::seconds budget = 1800s) {
    return session::SessionRun{f.runner, base, f.clock, f.clock.later(budget)};
  }
  void write(const std::string& rel, std::string_view body) const { test_support::write_file(f.root() / rel, body); }
  // A turn that answers `reply` and ends after `length`.
  void turn(std::string reply = "done", std::chrono::milliseconds length = 1s) {
    f.base.then({script::text(std::move(reply)), script::done(length)});
  }
  std::vector<std::string> sent() const { return f.base.record()->sent; }
  // Counts lines equal to `line`, not lines that contain it, so tests can assert exactly how often
  // a notice was sent.
  std::size_t count_notice(std::string_view line) const {
    const auto notices = f.notices();
    return static_cast<std::size_t>(std::count(notices.begin(), notices.end(), line));
  }
  // Reads the statistics back from disk. A key that was not recorded gives a default `KindStat`,
  // so "no attempt at all" can be compared like any other value. In the pairs the tests expect,
  // the first number is the attempts and the second the first passes.
  team::KindStat stats(const std::string& key) const {
    const auto all = team::load_first_pass_stats(f.root());
    const auto found = all.kinds.find(key);
    return found == all.kinds.end() ? team::KindStat{} : found->second;
  }
};

// The request class is what puts the `class:build` key into the statistics, and the depth is the
// word that shows up in the step notice as "(depth: standard)".
phases::RoutePlan greenfield_route(phases::Depth depth = phases::Depth::Standard) {
  return phases::RoutePlan{phases::RequestClass::Build, team::TaskKind::Greenfield, depth, {Seat::FrontendEngineer}, {}};
}

// Declares no evidence and leaves the acceptance at its default. For the engineer's seat that
// means real source files must exist on disk: an empty project fails with `kNoSource`, and a
// single `src/app.ts` is enough to pass.
plan::PlanStep build_step(Seat seat = Seat::FrontendEngineer) {
  plan::PlanStep step;
  step.id = "s1";
  step.title = "Cart API";
  step.seat = seat;
  return step;
}

// Each call starts with an empty `reflected` set and passes no holder for early forks. Tests that
// look at the set, share it between steps or follow early forks call `drive_build_step`
// themselves.
StepOutcome drive(StepRun& s, const plan::PlanStep& step, std::size_t downstream = 0, std::string_view progress = "",
                  std::chrono::seconds budget = 1800s) {
  std::set<std::string> reflected;
  return drive_build_step(s.run(budget), greenfield_route(), step, progress, reflected, downstream);
}

// A pitfall of the step's gap that came back after the base was warned.
std::string seed_recurring_pitfall(const fs::path& root) {
  // The stored error is the gap's own wording, so the gap a failing `module_step` reports later
  // leads back to this pitfall.
  const std::string error(kModuleGap);
  learning::capture_dev_errors(root, {error, error}, "shop", "req");
  const auto pitfalls = learning::pitfalls_for_failure(root, error);
  EXPECT_TRUE(pitfalls.has_value());
  // The order matters: the pitfall is marked as injected before the error is captured again, so
  // the last capture counts as a return in spite of the warning. With the two swapped, nothing
  // would have come back after it.
  learning::mark_pitfalls_injected(root, {pitfalls->signature}, false);
  learning::capture_dev_errors(root, {error}, "shop", "req");
  return pitfalls->signature;
}

// Passes only when `src/app.ts` contains `kModuleError`. An ordinary source file at that path is
// real source but still leaves `kModuleGap`, so a test can fail a round or let it pass by choosing
// the file's body. The id is a parameter so that two such steps can follow each other in one run.
plan::PlanStep module_step(std::string id) {
  plan::PlanStep step = build_step();
  step.id = std::move(id);
  step.evidence = {plan::FileContains{"src/app.ts", std::string(kModuleError)}};
  return step;
}

TEST(BuildStep, TheFixRoundBudgetFollowsTheDownstreamCount) {
  struct Case {
    std::size_t downstream;
    std::size_t turns;
  };
  // With 0 or 1 steps downstream, the first round is followed by two fix rounds, three turns in
  // all. With 2 there is one fix round more, four turns, and 7 gives no more than 2 does.
  for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 4}, Case{7, 4}}) {
    SCOPED_TRACE(c.downstream);
    StepRun s;
    // Six scripted turns are more than the largest case uses, so the step stops because of its own
    // budget and not because the script ran out.
    for (int i = 0; i < 6; ++i) s.turn("attempt " + std::to_string(i));
    const StepOutcome out = drive(s, build_step(), c.downstream);
    EXPECT_EQ(s.sent().size(), c.turns);
    EXPECT_FALSE(out.accepted);
    EXPECT_FALSE(out.made_progress);
    EXPECT_TRUE(out.drove);
    EXPECT_EQ(out.gaps, std::vector<std::string>{std::string(kNoSource)});
    // Replies are numbered from 0, so after three turns the last is "attempt 2". The outcome
    // carries the reply of the last round, not of the first.
    EXPECT_EQ(out.reply, "attempt " + std::to_string(c.turns - 1));
    EXPECT_EQ(s.count_notice("team · summon frontend-engineer (serial)"), c.turns);
    // A step that drove but never passed counts one attempt without a first pass.
    EXPECT_EQ(s.stats("seat:frontend-engineer"), (team::KindStat{1, 0}));
    EXPECT_EQ(s.stats("class:build"), (team::KindStat{1, 0}));
  }
}

TEST(BuildStep, TheFirstPromptAndTheFixDirectiveAreFramedForTheStep) {
  StepRun s;
  s.turn("nothing yet");
  s.turn("wrote it");
  // Round 0 finds an empty project and fails. The file appears with the second send, so there is
  // exactly one fix directive to compare and the step then passes.
  s.base.on_turn(2, [&] { s.write("src/app.ts", "export const cart = [];\n"); });
  // The blanks at both ends are deliberate: `tail` below expects the progress text trimmed, with
  // one empty line before it.
  const std::string progress = "  ## Plan progress (keep the whole plan in view)\n0 of 2 plan steps complete  \n";
  const StepOutcome out = drive(s, build_step(), 0, progress);
  ASSERT_TRUE(out.accepted);

  const std::string goal =
      "## Overall goal (the product being delivered)\nbuild an online shop with a database\n\nYou are continuing the "
      "delivery plan for that goal; complete the current step below in service of it.\n\n## Current step\n";
  const std::string notice =
      "this is ONE step of a larger build (depth: standard) that is scheduled step-by-step. Implement ONLY this step "
      "now, with real files on disk. Do NOT implement any other part of the project in this turn — the other steps "
      "are scheduled separately and will fail their own acceptance checks if you build them here. STOP and end your "
      "turn as soon as THIS step's acceptance is met; do not run ahead.";
  const std::string tail = "\n\n## Plan progress (keep the whole plan in view)\n0 of 2 plan steps complete";
  const std::string first = goal + "Cart API — " + notice + tail;
  // The fix directive repeats goal, title and notice, puts the gap and the acceptance after them,
  // and keeps the progress at the very end. Both texts are built from the same pieces, so a change
  // to the shared frame shows up in both checks.
  const std::string fix = goal + "Cart API — " + notice +
                          "\n\n## This step did not pass its acceptance check yet — fix the cause\n0 source file(s) "
                          "on disk\nEdit the real files, run any build/test you need, and make this step's "
                          "acceptance (real source files exist on disk) actually pass." +
                          tail;
  const auto sent = s.sent();
  ASSERT_EQ(sent.size(), 2u);
  // The seat's working method frames each text, which ends the directive.
  EXPECT_NE(sent[0].find("## Your task\n" + first + "\n"), std::string::npos) << sent[0];
  EXPECT_NE(sent[1].find("## Your task\n" + fix + "\n"), std::string::npos) << sent[1];
  // No pitfall was stored in this project, so the prompt must not carry an empty heading for them
  // either.
  EXPECT_EQ(sent[0].find("Known pitfalls"), std::string::npos);
}

TEST(BuildStep, ABlankGoalAndABlankProgressLeaveNoTrace) {
  StepRun s;
  // Only blanks, not an empty string: a goal of spaces must drop the whole goal section, its
  // heading included.
  s.f.runner.requirement = "   ";
  s.write("src/app.ts", "export const cart = [];\n");
  s.turn();
  ASSERT_TRUE(drive(s, build_step(), 0, " \n ").accepted);
  const auto sent = s.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("## Your task\nCart API — this is ONE step"), std::string::npos);
  // The line break directly after the notice shows that the blank progress added neither a heading
  // nor spaces.
  EXPECT_NE(sent[0].find("do not run ahead.\n"), std::string::npos);
  EXPECT_EQ(sent[0].find("## Overall goal"), std::string::npos);
}

TEST(BuildStep, ALongTurnReportsEveryFortyFiveSecondsAndAShortOneNever) {
  struct Case {
    std::chrono::milliseconds length;
    std::vector<std::string> beats;
  };
  // The beats fall on multiples of 45 seconds within the turn. In 100 seconds those are 45 and 90,
  // as the next would be 135; a turn of 44 seconds ends before the first.
  const std::vector<Case> cases{
      {100s, {"team · step 'Cart API' still building (45s)…", "team · step 'Cart API' still building (90s)…"}},
      {44s, {}},
  };
  for (const Case& c : cases) {
    StepRun s;
    s.write("src/app.ts", "export const cart = [];\n");
    s.turn("built", c.length);
    ASSERT_TRUE(drive(s, build_step()).accepted);
    std::vector<std::string> beats;
    for (const std::string& line : s.f.notices())
      if (line.starts_with("team · step 'Cart API' still building")) beats.push_back(line);
    EXPECT_EQ(beats, c.beats);
  }
}

TEST(BuildStep, TheHeartbeatReportsEachTickOnceWhileTheTurnRuns) {
  test_support::ScopedLang lang{i18n::Lang::En};
  test_support::FakeClock clock;
  std::vector<std::string> lines;
  std::mutex mutex;
  // The timer reports beside the turn, so lines can arrive while the turn reads their count; both
  // sides take the mutex.
  const events::EventSink sink([&](events::EngineEvent event) {
    std::lock_guard lock(mutex);
    if (const auto* log = std::get_if<events::Log>(&event)) lines.push_back(log->text);
  });
  std::atomic<std::size_t> seen_at_50{0};
  const session::ReworkTurnOutcome out = build_heartbeat(clock, 10s, sink, "Docs", [&] {
    // Time moves in small steps, so the timer reports beside the turn.
    for (int i = 0; i < 50; ++i) {
      clock.advance(1s);
      // At `i == 24` the clock stands at 25 seconds, so the ticks at 10 and 20 are due and two
      // lines can be waited for. Without this pause the loop could finish before the timer's
      // thread ran at all, and the test would not show that it reports during the turn.
      if (i == 24) {
        // Wait (bounded) for the timer to report mid-turn.
        test_support::eventually([&] {
          std::lock_guard lock(mutex);
          return lines.size() >= 2;
        });
      }
    }
    {
      std::lock_guard lock(mutex);
      // Only two lines are certain here, since the timer may still be behind the clock. The full
      // list is compared after the call has returned: 50 seconds at a period of 10 give five
      // lines, the tick at the very end included.
      seen_at_50 = lines.size();
    }
    return session::ReworkTurnOutcome{"ok", {}, true};
  });
  EXPECT_EQ(out.reply, "ok");
  EXPECT_GE(seen_at_50.load(), 2u) << "the timer ran beside the turn";
  EXPECT_EQ(lines, (std::vector<std::string>{"team · step 'Docs' still building (10s)…",
                                             "team · step 'Docs' still building (20s)…",
                                             "team · step 'Docs' still building (30s)…",
                                             "team · step 'Docs' still building (40s)…",
                                             "team · step 'Docs' still building (50s)…"}));
}

TEST(BuildStep, ARoundZeroPassIsAFirstPass) {
  StepRun s;
  // The source is there before the turn, so round 0 passes without any effect on disk. That gives
  // one attempt and one first pass under both the seat's key and the class's key.
  s.write("src/app.ts", "export const cart = [];\n");
  s.f.base.then({script::text("built the cart"), script::done()});
  const StepOutcome out = drive(s, build_step());
  EXPECT_TRUE(out.accepted);
  EXPECT_TRUE(out.made_progress);
  EXPECT_TRUE(out.drove);
  EXPECT_TRUE(out.gaps.empty());
  EXPECT_EQ(out.reply, "built the cart");
  EXPECT_EQ(s.sent().size(), 1u);
  EXPECT_EQ(s.stats("seat:frontend-engineer"), (team::KindStat{1, 1}));
  EXPECT_EQ(s.stats("class:build"), (team::KindStat{1, 1}));
}

TEST(BuildStep, AFailThenPassIsNoFirstPassAndCreditsTheFixOfTheFirstRoundsGaps) {
  StepRun s;
  // The pitfall must be in the store before the step starts, so that the gap of round 0 finds it.
  const std::string signature = seed_recurring_pitfall(s.f.root());
  s.write("src/app.ts", "export const cart = [];\n");
  s.f.base.forks([&s] {
    auto fork = std::make_unique<FakeSession>(s.f.clock);
    fork->then({script::text(" "), script::done()});
    return fork;
  });
  s.turn("first try");
  s.f.base.then({script::done()});  // an empty final text keeps the last reply
  // Round 0 sees source without the required text and reports `kModuleGap`. This write satisfies
  // the evidence before the check of the second round.
  s.base.on_turn(2, [&] {
    s.write("src/app.ts", "export const missing = \"" + std::string(kModuleError) + "\";\nexport const cart = [];\n");
  });
  const StepOutcome out = drive(s, module_step("s1"));
  ASSERT_TRUE(out.accepted) << fmt::format("{}", fmt::join(out.gaps, " | "));
  EXPECT_EQ(out.reply, "first try");
  EXPECT_EQ(s.sent().size(), 2u);
  // Accepted, but not in round 0: the attempt is counted and the first pass is not.
  EXPECT_EQ(s.stats("seat:frontend-engineer"), (team::KindStat{1, 0}));

  // The pitfall named by round 0's gap is now a proven fix.
  EXPECT_TRUE(out.gaps.empty());
  // By now the step's gaps are empty, so the credit can only come from the gaps remembered from
  // round 0. The lookup uses that gap's text and must lead to the seeded signature.
  const auto pitfalls = learning::pitfalls_for_failure(s.f.root(), kModuleGap);
  ASSERT_TRUE(pitfalls);
  ASSERT_EQ(pitfalls->lessons.size(), 1u);
  EXPECT_EQ(pitfalls->lessons[0].signature, signature);
  ASSERT_TRUE(pitfalls->lessons[0].efficacy);
  EXPECT_TRUE(pitfalls->lessons[0].efficacy->proven_fix);
}

TEST(BuildStep, TheDeadlineDuringRoundZeroLeavesNoFixRound) {
  StepRun s;
  // The turn would last 60 seconds against a budget of 30, so the deadline falls inside it and the
  // scripted interruption ends it.
  s.f.base.then({script::text("working"), script::done(60s)});
  s.f.base.on_interrupt({script::interrupted()});
  // Three steps downstream would allow fix rounds, so the single send is the work of the deadline
  // alone. The text received before the interruption is still kept as the reply.
  const StepOutcome out = drive(s, build_step(), 3, "", 30s);
  EXPECT_EQ(s.sent().size(), 1u);
  EXPECT_EQ(s.count_notice(kSkipped), 1u);
  EXPECT_FALSE(out.accepted);
  EXPECT_TRUE(out.drove) << "the budget stop counts as driven";
  EXPECT_EQ(out.gaps, std::vector<std::string>{std::string(kNoSource)});
  EXPECT_EQ(out.reply, "working");
  EXPECT_EQ(s.stats("seat:frontend-engineer"), (team::KindStat{1, 0}));
}

TEST(BuildStep, APassingCheckWithoutEvidenceNeedsADrivenTurn) {
  // A document seat's source-present step passes its check without proving anything.
  for (const bool drives : {false, true}) {
    SCOPED_TRACE(drives);
    StepRun s;
    if (drives)
      s.turn("wrote the PRD");
    else
      s.f.base.fail_sends(10);
    // The product manager's step has no source file to show, yet its check reports no gap. Whether
    // the step is accepted then hangs on a turn having really been driven.
    const StepOutcome out = drive(s, build_step(Seat::ProductManager));
    EXPECT_EQ(out.accepted, drives);
    EXPECT_EQ(out.made_progress, drives);
    EXPECT_EQ(out.drove, drives);
    // Empty in both cases, so a caller can't take an empty list of gaps for acceptance: the
    // undriven step has none and is still refused.
    EXPECT_TRUE(out.gaps.empty());
    // When the sends fail, the seat is summoned again for each of the three rounds. A driven turn
    // settles the step in the first.
    EXPECT_EQ(s.count_notice("team · summon product-manager (serial)"), drives ? 1u : 3u);
    // An undriven step is no attempt at all.
    EXPECT_EQ(s.stats("seat:product-manager"), drives ? (team::KindStat{1, 1}) : (team::KindStat{}));
  }
}

TEST(BuildStep, WeakenedTestsFailAPassingCheckThroughTheFloor) {
  const std::string tests =
      "import { cart } from './app';\n"
      "describe('cart', () => {\n"
      "  it('starts empty', () => { expect(cart.length).toBe(0); });\n"
      "  it('adds', () => { cart.push(1); expect(cart.length).toBe(1); });\n"
      "});\n";
  // One way the base may treat existing tests, and whether the step may still pass. The source
  // file stays valid in each case, so a refusal can only come from the tests.
  struct Case {
    const char* name;
    std::function<void(StepRun&)> work;  // what the base does to the tests in its first turn
    bool accepted;
  };
  const std::vector<Case> cases{
      {"untouched", [](StepRun&) {}, true},
      {"deleted", [](StepRun& s) { fs::remove(s.f.root() / "src/app.test.ts"); }, false},
      {"skipped",
       [&tests](StepRun& s) {
         std::string skipped = tests;
         // The 9 is the length of `it('adds'`, so only the opening of the call changes. The test's
         // body and its `expect` stay in the file, and the skip alone must be noticed.
         skipped.replace(skipped.find("it('adds'"), 9, "it.skip('adds'");
         s.write("src/app.test.ts", skipped);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRun s;
    s.write("src/app.ts", "export const cart: number[] = [];\n");
    s.write("src/app.test.ts", tests);
    for (int i = 0; i < 3; ++i) s.turn();
    // The damage is done once, in the first turn, and later turns leave it. All three turns being
    // used shows that the tests are still measured against their state before the step, not
    // against what the previous round left.
    s.base.on_turn(1, [&] { c.work(s); });
    const StepOutcome out = drive(s, build_step());
    EXPECT_EQ(out.accepted, c.accepted);
    EXPECT_EQ(s.sent().size(), c.accepted ? 1u : 3u);
    EXPECT_EQ(out.gaps.empty(), c.accepted);
    // Each remaining gap must come from the check on the tests and must also have been announced.
    // The notice is required at least once, not exactly once, because the same gap can return in
    // every round.
    for (const std::string& gap : out.gaps) {
      EXPECT_TRUE(gap.starts_with("test-integrity: ")) << gap;
      EXPECT_GE(s.count_notice("floor · " + gap), 1u) << gap;
    }
  }
}

TEST(BuildStep, ARecurringPitfallIsReflectedOnOncePerRunAcrossSteps) {
  StepRun s;
  const std::string signature = seed_recurring_pitfall(s.f.root());
  s.write("src/app.ts", "export const cart = [];\n");
  s.f.base.forks([&s] {
    auto fork = std::make_unique<FakeSession>(s.f.clock);
    fork->then({script::text(""), script::done()});  // no strategy comes back
    return fork;
  });
  // Every turn meets the same error again.
  for (int i = 0; i < 6; ++i)
    s.f.base.then({script::tool_use("Bash", {{"command", "npm run build"}}),
                   script::tool_result(std::string(kModuleGap), false), script::done()});
  // This set is what carries "already reflected on" from one step to the next; it belongs to the
  // caller and both calls get the same one.
  std::set<std::string> reflected;
  const session::SessionRun run = s.run();
  const StepOutcome first = drive_build_step(run, greenfield_route(), module_step("s1"), "", reflected, 0);
  const StepOutcome second = drive_build_step(run, greenfield_route(), module_step("s2"), "", reflected, 0);
  EXPECT_EQ(first.gaps, std::vector<std::string>{std::string(kModuleGap)});
  EXPECT_EQ(second.gaps, std::vector<std::string>{std::string(kModuleGap)});
  // Two steps of three turns each: neither is cut short, although both fail on the same gap in
  // every round.
  EXPECT_EQ(s.sent().size(), 6u);
  // The signature is kept although the reflection gave no strategy. That is why the second step
  // does not ask again: one fork for six failed rounds, and nothing stored.
  EXPECT_EQ(reflected, std::set<std::string>{signature});
  EXPECT_EQ(s.f.base.record()->forks, 1);
  EXPECT_TRUE(learning::read_reflections(s.f.root(), signature).empty());
}

TEST(BuildStep, AReflectedStrategyIsRecordedAndAnnounced) {
  StepRun s;
  const std::string signature = seed_recurring_pitfall(s.f.root());
  s.write("src/app.ts", "export const cart = [];\n");
  s.f.base.forks([&s] {
    auto fork = std::make_unique<FakeSession>(s.f.clock);
    fork->then({script::text("Vendor the helper instead of installing it."), script::done()});
    return fork;
  });
  // No turn changes the file, so all three rounds fail on the same gap. The notice and the fork
  // are still expected only once.
  for (int i = 0; i < 3; ++i) s.turn();
  std::set<std::string> reflected;
  (void)drive_build_step(s.run(), greenfield_route(), module_step("s1"), "", reflected, 0);
  EXPECT_EQ(s.f.base.record()->forks, 1);
  EXPECT_EQ(s.count_notice("[learned] The same kind of pitfall keeps coming back: the base reflected on it and a different "
                         "high-level fix strategy was recorded, to be avoided automatically next time."), 1u);
  // Stored under the signature of the pitfall, not under the step, so another step that meets the
  // same pitfall can find the strategy.
  const auto stored = learning::read_reflections(s.f.root(), signature);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].strategy, "Vendor the helper instead of installing it.");
}

TEST(BuildStep, AFailedForkLeavesTheStoresAndTheStepAlone) {
  StepRun s;
  const std::string signature = seed_recurring_pitfall(s.f.root());
  s.write("src/app.ts", "export const cart = [];\n");  // forks are refused: the fake has no factory
  for (int i = 0; i < 3; ++i) s.turn();
  std::set<std::string> reflected;
  // The refused fork must not reach the outcome as an error: the step still uses its three turns
  // and fails on its own gap.
  const StepOutcome out = drive_build_step(s.run(), greenfield_route(), module_step("s1"), "", reflected, 0);
  EXPECT_EQ(s.sent().size(), 3u);
  EXPECT_FALSE(out.accepted);
  EXPECT_TRUE(learning::read_reflections(s.f.root(), signature).empty());
}

// The pids of the seats' forks a test's live session started, each a real
// process that never answers.
struct ForkProcesses {
  // Guards `pids`, since a fork can come up on a helper thread while the test reads the list.
  std::mutex mutex;
  std::vector<pid_t> pids;

  // The factory keeps `this`, so the object must stay where it is and outlive every fork call.
  void serve(FakeSession& live) {
    live.forks_concurrently(true);
    live.forks([this]() -> std::unique_ptr<host::session::BaseSession> {
      platform::Child child = test_support::sleeping_child();
      std::lock_guard lock(mutex);
      // The pid is noted before the child is moved into the session, as it can't be read from a
      // moved-from child.
      pids.push_back(child.pid());
      return std::make_unique<test_support::ProcessFork>(std::move(child));
    });
  }
  // Returns a copy, so the caller can go through the pids without holding the lock.
  std::vector<pid_t> started() {
    std::lock_guard lock(mutex);
    return pids;
  }
};

// A process that has ended but was not waited for still has its entry in `/proc`. True therefore
// means the process was also reaped, not merely killed.
bool gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// The seats' forks come up once each round's source and build checks have
// held, beside the rest of its checks. A round that then fails ends them
// before its fix turn is sent, the next round starts them again, and the
// accepted step leaves those for the gate.
TEST(BuildStep, TheSeatsForksOfAFailedRoundAreEndedBeforeItsFixTurn) {
  StepRun s;
  ForkProcesses forks;
  forks.serve(s.f.base);
  std::vector<pid_t> at_fix;
  std::vector<pid_t> alive_at_fix;
  s.write("src/app.ts", "export const cart = [];\n");  // real source, short of what the step declares
  s.turn("first try");
  s.turn("fixed");
  s.base.on_turn(2, [&] {
    // Looked up as the fix turn is sent, the moment by which round 0's forks must have ended. The
    // results are kept and asserted after the drive, where a failed check can end the test.
    at_fix = forks.started();
    for (const pid_t pid : at_fix)
      if (!test_support::process_ended(pid)) alive_at_fix.push_back(pid);
    s.write("src/app.ts", "export const missing = \"" + std::string(kModuleError) + "\";\n");
  });
  // Handing in this holder is what lets the step start the seats' forks; it also keeps the
  // accepted round's fork for whoever comes next.
  session::EarlyForks ahead;
  std::set<std::string> reflected;
  const StepOutcome out = drive_build_step(s.run(), greenfield_route(), module_step("s1"), "", reflected, 0, &ahead);
  ASSERT_TRUE(out.accepted) << fmt::format("{}", fmt::join(out.gaps, " | "));
  EXPECT_EQ(at_fix.size(), 1u) << "the first round's checks started no fork for the seat";
  EXPECT_TRUE(alive_at_fix.empty()) << "an early fork's process sat through the fix turn";
  // One waiting fork, not two: the failed round's fork has left the set, and only the one of the
  // passing round remains.
  EXPECT_EQ(ahead.waiting(), 1u);
  // The second round's fork comes up on its helper, beside this thread.
  ASSERT_TRUE(test_support::eventually([&] { return forks.started().size() == 2; }));
  const std::vector<pid_t> started = forks.started();
  EXPECT_FALSE(test_support::process_ended(started[1])) << "the accepted step's fork was not left for the gate";
  // Replacing the set drops the fork nobody took. The next line checks its process without
  // waiting, so the assignment itself must end and reap it.
  ahead = {};
  EXPECT_TRUE(gone(started[1])) << "a fork nobody took outlived its set";
}

// A step with no holder (more work follows it) starts no fork at all.
TEST(BuildStep, AStepWithMoreWorkBehindItStartsNoSeatsFork) {
  StepRun s;
  ForkProcesses forks;
  forks.serve(s.f.base);
  // The required text is there from the start, so the step passes in round 0 and a fork would have
  // had its chance to start.
  s.write("src/app.ts", "export const missing = \"" + std::string(kModuleError) + "\";\n");
  s.turn();
  const StepOutcome out = drive(s, module_step("s1"));
  EXPECT_TRUE(out.accepted);
  EXPECT_TRUE(forks.started().empty());
}

// The forks the last step started carry the gate's review, and each question
// is built when the review asks it: it holds what was written after the
// step's checks, and no seat starts a fork of its own.
TEST(BuildStep, TheGatesReviewAsksOnTheStepsForksAfterEverythingBeforeIt) {
  StepRun s;
  std::mutex mutex;
  std::vector<std::shared_ptr<const FakeSession::Record>> questions;
  // Counts forks made once `late.ts` exists. It must stay 0, because the review should ask on the
  // fork the step started and not on a new one.
  std::atomic<int> made_after_write{0};
  const fs::path late = s.f.root() / "src" / "late.ts";
  s.f.base.forks_concurrently(true);
  s.f.base.forks([&]() -> std::unique_ptr<host::session::BaseSession> {
    if (fs::exists(late)) ++made_after_write;
    auto fork = std::make_unique<FakeSession>(s.f.clock);
    fork->then({script::text(R"({"accepts": true})", 1s), script::done()});
    std::lock_guard lock(mutex);
    // The record is shared, so what was sent can still be read after the review has used the fork
    // and let it go.
    questions.push_back(fork->record());
    return fork;
  });
  s.write("src/app.ts", "export const missing = \"" + std::string(kModuleError) + "\";\n");
  s.turn("built and tested: npm test passed");
  session::EarlyForks ahead;
  std::set<std::string> reflected;
  const StepOutcome out = drive_build_step(s.run(), greenfield_route(), module_step("s1"), "", reflected, 0, &ahead);
  ASSERT_TRUE(out.accepted);
  ASSERT_EQ(ahead.waiting(), 1u);
  // The fork comes up beside this thread. It must be there before `late.ts` is written, or its
  // factory could find the file and count it as a late one.
  ASSERT_TRUE(test_support::eventually([&] {
    std::lock_guard lock(mutex);
    return questions.size() == 1;
  }));
  s.write("src/late.ts", "export const writtenAfterTheChecks = 1;\n");  // what the gate writes before its review

  (void)run_auto_qc(s.run(), out.reply, greenfield_route(), true, std::move(ahead));
  std::lock_guard lock(mutex);
  ASSERT_EQ(questions.size(), 1u) << "a seat started a fork of its own";
  EXPECT_EQ(made_after_write.load(), 0);
  ASSERT_EQ(questions[0]->sent.size(), 1u);
  // The fork is older than `late.ts`, so the file's text can only be in the question if the
  // question was put together when it was sent.
  EXPECT_NE(questions[0]->sent[0].find("writtenAfterTheChecks"), std::string::npos)
      << "the question was built before the gate's own writes";
}

}  // namespace
}  // namespace tolvar::agent::director
