/*
 * Plays scripted base sessions through run_phase_turn, then tests two checks that follow a phase:
 * the governance rescan and the real-source gate. A test queues events on the fixture's base,
 * makes the call, and reads back what was sent, audited and announced. An empty optional means the
 * turn or gate passed; a value carries the reason it did not. Idle windows and budgets run on the
 * fixture's clock, so waits of many minutes can be asserted to the millisecond.
 */
#include "agent/continuous/phase_turn.hpp"

#include <gtest/gtest.h>

#include "agent/continuous/checks.hpp"
#include "turn_fixture.hpp"

namespace tolvar::agent::continuous {
namespace {

using namespace std::chrono_literals;
using state::Phase;
using test_support::TurnFixture;
namespace script = test_support::script;
namespace fs = std::filesystem;
using runtime::StreamEvent;

// The silent-base test relies on the first value: its failure text must contain 1200 and the clock
// must move by exactly that many seconds.
constexpr session::IdleWindows kWindows{std::chrono::seconds(1200), std::chrono::seconds(300)};

// The default budget of 1800 s is longer than the 1200 s idle window, so a silent base is stopped
// for its silence before the deadline can end the turn.
std::optional<std::string> turn(TurnFixture& f, Phase phase = Phase::Frontend,
                                std::chrono::seconds budget = std::chrono::seconds(1800)) {
  return run_phase_turn(f.run(budget), phase, "Build it.", kWindows);
}

TEST(PhaseTurn, StreamsTheTurnGovernsToolsAndSucceedsWhenItCompletes) {
  TurnFixture f;
  f.base.then({script::text("working"), script::tool_use("Bash", {{"command", "rm -rf ~"}}),
               script::tool_result("refused", false), script::done()});

  EXPECT_EQ(turn(f), std::nullopt);
  // Comparing the whole vector also proves that the prompt went out once and unchanged.
  EXPECT_EQ(f.base.record()->sent, std::vector<std::string>{"Build it."});
  EXPECT_EQ(f.stream_of<StreamEvent::Text>().size(), 1u);
  ASSERT_EQ(f.stream_of<StreamEvent::ToolResult>().size(), 1u);
  EXPECT_FALSE(f.stream_of<StreamEvent::ToolResult>()[0].ok);
  // The destructive command is audited as blocked and reported with the phase.
  const auto rows = f.audit_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].decision, "block");
  EXPECT_EQ(rows[0].clause, "QK-SEC-002");
  ASSERT_EQ(f.notices().size(), 1u);
  EXPECT_TRUE(f.notices()[0].starts_with("[gov] frontend phase: base tool call tripped QK-SEC-002 — "));
}

TEST(PhaseTurn, ApprovalsAreAnsweredByTheTrustDecisionAndOnlyDenialsAreShown) {
  TurnFixture f;
  f.base.then({script::approval("a1", "Bash", "npm test"), script::approval("a2", "Bash", "git rebase main"),
               script::approval("a3", "Bash", "git push --force"), script::done()});

  EXPECT_EQ(turn(f), std::nullopt);
  // The bool is the deny flag: npm test is let through, the other two are refused. Denials do not
  // fail the turn, which still returns nullopt above.
  EXPECT_EQ(f.base.record()->approvals,
            (std::vector<std::pair<std::string, bool>>{{"a1", false}, {"a2", true}, {"a3", true}}));
  // Equality over the whole list proves that the allowed request a1 produced no notice. The two
  // denials differ in kind: the rebase needs a user's confirmation, the forced push breaks a
  // clause.
  EXPECT_EQ(f.notices(),
            (std::vector<std::string>{
                "[gate] Irreversible action needs user confirmation; denied this turn: Bash -> git rebase main",
                "[gov] Denied the base's request, blocked by QK-SEC-002: Bash -> git push --force"}));
}

TEST(PhaseTurn, EachWayATurnEndsGivesItsSuccessOrFailureText) {
  struct Case {
    const char* name;
    std::function<void(TurnFixture&)> arrange;
    std::optional<std::string> want;  // the failure, or none
    bool partial = false;  // `want` is a part of the failure
  };
  const std::vector<Case> cases{
      {"truncated", [](TurnFixture& f) {
         // A turn cut off by the base's own limit counts as finished, so no failure is wanted.
         f.base.then({{0ms, host::session::event::TurnDone{host::session::TurnOutcome::limit_reached(), {}}}});
       }, std::nullopt},
      {"interrupted", [](TurnFixture& f) { f.base.then({script::interrupted()}); }, "frontend interrupted"},
      {"send refused", [](TurnFixture& f) { f.base.fail_sends(1); }, "send_turn: session send: broken pipe"},
      {"answer lost", [](TurnFixture& f) {
         // The approval arrives, but writing its answer fails. The prefix tells this broken pipe
         // from the one above: `respond` for an answer, `send_turn` for the prompt.
         f.base.then({script::approval("a1", "Bash", "ls")}).fail_answers(1);
       }, "respond: session send: broken pipe"},
      {"session ended", [](TurnFixture& f) { f.base.then({script::text("hi"), test_support::Scripted::ended()}); },
       "session ended mid-turn", true},  // found inside the exit description
      {"silent base", [](TurnFixture& f) { f.base.then({}); }, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps queued events and armed failures from leaking into the
    // next one.
    TurnFixture f;
    c.arrange(f);
    const std::optional<std::string> got = turn(f);
    if (!c.want) {
      EXPECT_EQ(got, std::nullopt);
    } else if (c.partial) {
      // Stops here on an empty optional, because the next line dereferences it.
      ASSERT_TRUE(got.has_value());
      EXPECT_NE(got->find(*c.want), std::string::npos) << *got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(PhaseTurn, ASilentBaseFailsAfterTheIdleWindowButARunningToolIsWaitedFor) {
  TurnFixture f;
  // A tool runs silently for 40 minutes (the base lives), then the turn ends.
  f.base.then({script::tool_use("Bash", {{"command", "npm run build"}}), script::tool_result("built", true, 2400s),
               script::done()});
  const auto start = f.clock.now();
  // The tool's 2400 s are twice the idle window and well inside the 7200 s budget, so success here
  // shows that the idle window does not cut off a running tool.
  EXPECT_EQ(turn(f, Phase::Frontend, std::chrono::seconds(7200)), std::nullopt);
  EXPECT_EQ(f.clock.ms_since(start), 2400 * 1000);

  TurnFixture silent;
  // The base answers the interrupt without delay, so stopping the turn adds nothing to the 1200 s
  // measured below.
  silent.base.on_interrupt({script::interrupted()});
  silent.base.then({script::text("thinking")});
  const auto quiet_start = silent.clock.now();
  const auto failure = turn(silent);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("1200"), std::string::npos) << *failure;
  EXPECT_EQ(silent.clock.ms_since(quiet_start), 1200 * 1000);
  EXPECT_EQ(silent.base.record()->interrupts, 1);
}

TEST(PhaseTurn, APassedDeadlineInterruptsAtOnceAndCountsAsDone) {
  TurnFixture f;
  f.base.on_interrupt({script::interrupted()});
  f.base.then({script::text("never read", 10s)});
  // With a zero budget the deadline has passed when the turn starts, while the text is only due 10
  // s later. Running out of budget is not a failure: the result is nullopt and a notice tells of
  // it.
  EXPECT_EQ(turn(f, Phase::Backend, std::chrono::seconds(0)), std::nullopt);
  EXPECT_EQ(f.base.record()->interrupts, 1);
  EXPECT_TRUE(f.stream_of<StreamEvent::Text>().empty());
  EXPECT_EQ(f.notices(), std::vector<std::string>{std::string(session::kBudgetReachedMidTurn)});
}

TEST(PhaseTurn, AuditRowsOfCallsBeforeTheBaseDiedStay) {
  TurnFixture f;
  f.base.then({script::tool_use("Write", {{"file_path", "src/a.ts"}, {"content", "export {}"}}),
               script::tool_result("ok"), test_support::Scripted::ended(0ms, 137)});
  const auto failure = turn(f);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("session ended mid-turn"), std::string::npos) << *failure;
  // The write had its result before the session ended, so its row must outlast the failed turn.
  EXPECT_EQ(f.audit_rows().size(), 1u);
}

// --- the checks after a phase ------------------------------------------------------

constexpr std::string_view kSlop = "export const Icon = () => <span style={{color: '#ff0000'}}>🚀</span>;\n";
// The same component without the inline colour and the emoji, so a rescan after this edit finds
// nothing to report.
constexpr std::string_view kClean = "export const Icon = () => <span className=\"icon\" />;\n";

TEST(GovernanceCatchup, ClaudeCodeIsSkippedOthersGetOneReworkTurnAndARescan) {
  TurnFixture claude;
  // The backend name decides the skip: the offending file is present, yet there is neither a
  // notice nor a turn.
  claude.runner.backend = "claude-code";
  test_support::write_file(claude.root() / "src" / "Icon.tsx", kSlop);
  governance_catchup(claude.run(), state::Phase::Frontend);
  EXPECT_TRUE(claude.notices().empty());
  EXPECT_TRUE(claude.base.record()->sent.empty());

  TurnFixture codex;  // codex: no real-time hook
  const fs::path file = codex.root() / "src" / "Icon.tsx";
  fs::create_directories(file.parent_path());
  test_support::write_file(file, kSlop);
  // The file is rewritten while the rework turn plays, so the first scan sees the violation and
  // the rescan sees the fix.
  codex.base.then(
      {script::after_doing([&] { test_support::write_file(file, kClean); }, script::done())});
  governance_catchup(codex.run(), state::Phase::Frontend);
  ASSERT_EQ(codex.base.record()->sent.size(), 1u);
  EXPECT_NE(codex.base.record()->sent[0].find("src/Icon.tsx"), std::string::npos);
  const auto notes = codex.notices();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].starts_with("[gov] 1 real file(s) have governance violations"));
  EXPECT_EQ(notes[1], "[gov] Governance violations fixed.");
}

TEST(GovernanceCatchup, WhatTheReworkLeftIsCountedAndAnUndrivenReworkSaysNothingMore) {
  TurnFixture left;
  test_support::write_file(left.root() / "src" / "Icon.tsx", kSlop);
  // The turn completes without touching the file, so the rescan counts the same violation again.
  left.base.then({script::done()});
  governance_catchup(left.run(), state::Phase::Frontend);
  EXPECT_EQ(left.notices().back(), "[gov] 1 violation(s) remain (the quality gate will catch them again).");

  TurnFixture undriven;
  test_support::write_file(undriven.root() / "src" / "Icon.tsx", kSlop);
  undriven.base.then({script::failed("boom")});
  governance_catchup(undriven.run(), state::Phase::Frontend);
  // The one notice is the first scan's finding. A failed rework turn adds no verdict about what is
  // left or fixed.
  EXPECT_EQ(undriven.notices().size(), 1u);
}

TEST(RealSourceGate, PassesWithOneSourceFileAndStopsOnAnEmptyWorkspace) {
  TurnFixture f;
  // A value means stop, so the empty workspace gives one and a single source file clears it.
  EXPECT_TRUE(real_source_gate(f.root(), f.runner.events).has_value());
  test_support::write_file(f.root() / "main.py", "print(1)\n");
  EXPECT_EQ(real_source_gate(f.root(), f.runner.events), std::nullopt);
}

}  // namespace
}  // namespace tolvar::agent::continuous
