/*
 * Covers one rework turn: an instruction is sent to the live session and its events are consumed
 * until the turn ends, the deadline passes or the base fails. run_rework_turn returns the full
 * outcome, and rework_turn_entry gives only whether the turn was driven. Completed, truncated and
 * budget-stopped turns count as driven; failed, interrupted, silent and broken ones do not. The
 * caller's phase decides where tokens are booked and which phase the governance notices name.
 * Scripted events carry delays on a fake clock, so long waits cost no time.
 */
#include "agent/session/rework_turn.hpp"

#include <gtest/gtest.h>

#include "turn_fixture.hpp"

namespace tolvar::agent::session {
namespace {

using namespace std::chrono_literals;
using test_support::Scripted;
using test_support::TurnFixture;
namespace script = test_support::script;
using host::session::TurnTokens;
using runtime::StreamEvent;

constexpr std::string_view kBudgetMidTurn =
    "team · run budget reached mid-turn — interrupted the base and finalizing on what's built "
    "(raise TOLVAR_RUN_BUDGET_SECS for a longer run)";

TEST(ReworkTurn, ACompletedTurnIsDrivenAndRecordsTheReportedUsage) {
  TurnFixture f;
  // The text pieces are joined in order into "fixed all", and the recorded usage is the sum of
  // both token counts, 100 + 20 = 120.
  f.base.then({script::text("fixed "), script::text("all"), script::done(0ms, TurnTokens{100, 20})});
  const ReworkTurnOutcome out = run_rework_turn(f.run(), state::Phase::Quality, "Fix these issues.");
  EXPECT_TRUE(out.drove);
  EXPECT_EQ(out.reply, "fixed all");
  EXPECT_EQ(f.base.record()->sent, std::vector<std::string>{"Fix these issues."});
  EXPECT_EQ(f.usage_tokens("quality"), std::vector<std::uint64_t>{120});
  EXPECT_TRUE(f.events_of<events::TurnUsage>().empty());  // a rework turn sends no usage event
  EXPECT_EQ(f.stream_of<StreamEvent::Text>().size(), 2u);
}

// A rework turn's tokens count towards the phase whose work it reworks,
// whether the turn ends or the run deadline stops it.
TEST(ReworkTurn, UsageIsRecordedUnderThePhaseOfTheReworkedWork) {
  for (const state::Phase phase : {state::Phase::Backend, state::Phase::Quality, state::Phase::DocsConfirm}) {
    const std::string name(state::phase_name(phase));
    SCOPED_TRACE(name);
    TurnFixture ended;
    ended.base.then({script::text("fixed"), script::done(0ms, TurnTokens{30, 12})});
    EXPECT_TRUE(run_rework_turn(ended.run(), phase, "Fix these issues.").drove);
    EXPECT_EQ(ended.usage_tokens(name), std::vector<std::uint64_t>{42});

    TurnFixture stopped;
    stopped.base.on_interrupt({script::interrupted(10ms)});
    // The deadline equals the current time, so it has passed before the base can answer. No reply
    // is scripted; the event queued by on_interrupt is what closes the turn.
    const session::SessionRun past{stopped.runner, stopped.base, stopped.clock, stopped.clock.now()};
    EXPECT_TRUE(run_rework_turn(past, phase, "fix it").drove);
    // Without reported usage the count is estimated: the 6 characters of "fix it" give 2, and the
    // empty reply adds nothing.
    EXPECT_EQ(stopped.usage_tokens(name), std::vector<std::uint64_t>{2});
  }
}

TEST(ReworkTurn, WithoutReportedUsageTheEstimateIsRecorded) {
  TurnFixture f;
  f.base.then({script::text("12345"), script::done()});  // 17 characters give 5, five give 2
  // The numbers fit four characters to a token, rounded up. Prompt and reply are rounded
  // separately: 5 + 2 = 7, whereas their 22 characters together would give 6.
  EXPECT_TRUE(rework_turn_entry(f.run(), state::Phase::Quality, "Fix the 3 issues."));
  EXPECT_EQ(f.usage_tokens("quality"), std::vector<std::uint64_t>{7});
}

TEST(ReworkTurn, ATruncatedTurnCountsAsDrivenAndAFailedOrInterruptedOneDoesNot) {
  struct Case {
    host::session::TurnOutcome outcome;
    bool drove;
  };
  const std::vector<Case> cases{{host::session::TurnOutcome::limit_reached(), true},
                                {host::session::TurnOutcome::interrupted(), false},
                                {host::session::TurnOutcome::failed("boom"), false}};
  for (const Case& c : cases) {
    TurnFixture f;
    f.base.then({{0ms, host::session::event::TurnDone{c.outcome, std::nullopt}}});
    EXPECT_EQ(rework_turn_entry(f.run(), state::Phase::Quality, "fix"), c.drove);
    // Usage is recorded for all three outcomes, so a turn that is not driven still has its tokens
    // counted.
    EXPECT_EQ(f.usage_tokens("quality").size(), 1u);
  }
}

TEST(ReworkTurn, ToolCallsAreGovernedUnderTheCallersPhaseAndFailedOutputsKept) {
  struct Case {
    state::Phase phase;
    std::string_view notice;
  };
  // Only the start of each notice is compared, as the text after "tripped" depends on the rule
  // that was hit.
  const std::vector<Case> cases{{state::Phase::Quality, "[gov] quality phase: base tool call tripped "},
                                {state::Phase::Frontend, "[gov] frontend phase: base tool call tripped "},
                                {state::Phase::Backend, "[gov] backend phase: base tool call tripped "},
                                {state::Phase::PreviewConfirm, "[gov] preview_confirm phase: base tool call tripped "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(state::phase_name(c.phase)));
    TurnFixture f;
    // One call that governance blocks and one that it allows, each with its result; the turn must
    // carry on past the blocked one.
    f.base.then({script::tool_use("Bash", {{"command", "rm -rf /"}}), script::tool_result("denied", false),
                 script::tool_use("Bash", {{"command", "npm test"}}), script::tool_result("1 passing", true),
                 script::done()});
    const ReworkTurnOutcome out = run_rework_turn(f.run(), c.phase, "fix");
    EXPECT_TRUE(out.drove);
    // Keeps only results flagged as failed; "1 passing" succeeded and is left out.
    EXPECT_EQ(out.failed_tool_outputs, std::vector<std::string>{"denied"});
    const auto rows = f.audit_rows();
    // Both calls are audited, the allowed one too, but just the blocked one raises a notice.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].decision, "block");
    EXPECT_EQ(rows[1].decision, "allow");
    ASSERT_EQ(f.notices().size(), 1u);
    EXPECT_TRUE(f.notices()[0].starts_with(c.notice)) << f.notices()[0];
    EXPECT_EQ(f.stream_of<StreamEvent::ToolUse>().size(), 2u);
    EXPECT_EQ(f.stream_of<StreamEvent::ToolResult>().size(), 2u);
  }
}

TEST(ReworkTurn, ApprovalsAreAnsweredByTrustWithoutANotice) {
  TurnFixture f;
  f.base.then({script::approval("a1", "Bash", "git rebase main"), script::approval("a2", "Bash", "npm test"),
               script::done()});
  EXPECT_TRUE(rework_turn_entry(f.run(), state::Phase::Quality, "fix"));
  // The flag is true for a denial, as the rm -rf / test below confirms: the rebase is refused here
  // and npm test is let through.
  EXPECT_EQ(f.base.record()->approvals, (std::vector<std::pair<std::string, bool>>{{"a1", true}, {"a2", false}}));
  EXPECT_TRUE(f.notices().empty());
}

TEST(ReworkTurn, AGovernanceDenialIsToldAndAudited) {
  TurnFixture f;
  f.base.then({script::approval("a1", "Bash", "rm -rf /"), script::done()});
  // The denial answers the request without ending the turn, which still counts as driven. Unlike a
  // refusal by trust, it raises a notice and adds an audit row.
  EXPECT_TRUE(rework_turn_entry(f.run(), state::Phase::Quality, "fix"));
  EXPECT_EQ(f.base.record()->approvals, (std::vector<std::pair<std::string, bool>>{{"a1", true}}));
  EXPECT_EQ(f.notices(), std::vector<std::string>{"[gov] Denied the base's request, blocked by QK-SEC-002: Bash -> rm -rf /"});
  ASSERT_EQ(f.audit_rows().size(), 1u);
  EXPECT_EQ(f.audit_rows()[0].decision, "block");
}

TEST(ReworkTurn, SendAndAnswerFailuresEndSilentlyUndriven) {
  {
    TurnFixture f;
    // When the message cannot be sent there is no turn, so not even a stream event appears.
    f.base.fail_sends(1);
    const ReworkTurnOutcome out = run_rework_turn(f.run(), state::Phase::Quality, "fix");
    EXPECT_FALSE(out.drove);
    EXPECT_TRUE(f.events().empty());
  }
  {
    TurnFixture f;
    // The answer to the approval fails, so the done event behind it cannot make the turn count.
    // Text received earlier is kept in the reply.
    f.base.then({script::text("working"), script::approval("a1", "Bash", "ls"), script::done()}).fail_answers(1);
    const ReworkTurnOutcome out = run_rework_turn(f.run(), state::Phase::Quality, "fix");
    EXPECT_FALSE(out.drove);
    EXPECT_EQ(out.reply, "working");
    EXPECT_TRUE(f.notices().empty());
  }
}

TEST(ReworkTurn, ABaseThatExitsMidTurnIsReportedAndNotDriven) {
  TurnFixture f;
  f.base.with_stderr("fatal: lost connection");
  // The base exits with code 2 after one second, in the middle of its reply.
  f.base.then({script::text("half"), Scripted::ended(1s, 2)});
  const ReworkTurnOutcome out = run_rework_turn(f.run(), state::Phase::Quality, "fix");
  EXPECT_FALSE(out.drove);
  ASSERT_EQ(f.notices().size(), 1u);
  EXPECT_NE(f.notices()[0].find("team · rework turn ended — base session ended mid-turn"), std::string::npos);
  EXPECT_NE(f.notices()[0].find("exit code: 2"), std::string::npos);
  // A turn that never reaches its end event records no usage, even though some text had arrived.
  EXPECT_TRUE(f.usage_tokens("quality").empty());
}

TEST(ReworkTurn, ASilentBaseIsInterruptedAndReportedOnce) {
  TurnFixture f;
  f.base.on_interrupt({script::interrupted(10ms)});
  f.base.then({script::text("thinking about it")});
  // The budget lies far beyond the 1200s silence limit, so silence must be what stops the turn,
  // not the deadline.
  const ReworkTurnOutcome out = run_rework_turn(f.run(100000s), state::Phase::Quality, "fix");
  EXPECT_FALSE(out.drove);
  EXPECT_EQ(f.base.record()->sent.size(), 1u);  // never re-sent
  EXPECT_EQ(f.base.record()->interrupts, 1);
  // The closing event of the interrupted turn has to be read as well; left queued, it would be
  // taken for part of the next turn on this session.
  EXPECT_EQ(f.base.pending(), 0u);
  ASSERT_EQ(f.notices().size(), 1u);
  EXPECT_TRUE(f.notices()[0].starts_with("Base produced no output for 1200s with no tool running"));
}

TEST(ReworkTurn, TheRunDeadlineInterruptsDrainsAndStillCountsAsDriven) {
  TurnFixture f;
  f.base.on_interrupt({script::interrupted(10ms)});
  // The first text arrives at 15s, past the 10s deadline, and still enters the reply. The turn is
  // then interrupted before the next text can join it.
  f.base.then({script::text("part one", 15s), script::text("never read", 1s), script::done(1s)});
  const ReworkTurnOutcome out = run_rework_turn(f.run(10s), state::Phase::Quality, "fix it");
  EXPECT_TRUE(out.drove);
  EXPECT_EQ(out.reply, "part one");
  EXPECT_EQ(f.base.record()->interrupts, 1);
  EXPECT_EQ(f.notices(), std::vector<std::string>{std::string(kBudgetMidTurn)});

  TurnFixture g;
  g.base.on_interrupt({script::interrupted(10ms)});
  // Here the deadline is reached before any output, yet the turn still counts as driven and is
  // interrupted once.
  const session::SessionRun past{g.runner, g.base, g.clock, g.clock.now()};
  const ReworkTurnOutcome stopped = run_rework_turn(past, state::Phase::Quality, "fix it");
  EXPECT_TRUE(stopped.drove);
  EXPECT_EQ(g.base.record()->interrupts, 1);
  EXPECT_EQ(g.base.pending(), 0u);
  EXPECT_EQ(g.notices(), std::vector<std::string>{std::string(kBudgetMidTurn)});
  EXPECT_EQ(g.usage_tokens("quality"), std::vector<std::uint64_t>{2});
}

TEST(ReworkTurn, ATurnStillRunningAToolAtTheDeadlineIsStoppedAsABudgetStop) {
  TurnFixture f;
  f.base.on_interrupt({script::interrupted(10ms)});
  // The tool never returns a result, so the deadline falls while it is running; 400s is also well
  // short of the silence limit used above.
  f.base.then({script::tool_use("Bash", {{"command", "npm run build"}})});
  const ReworkTurnOutcome out = run_rework_turn(f.run(400s), state::Phase::Quality, "fix");
  EXPECT_TRUE(out.drove);
  EXPECT_EQ(f.base.record()->interrupts, 1);
  EXPECT_EQ(f.base.pending(), 0u);
  ASSERT_FALSE(f.notices().empty());
  // A stop during a tool call has its own wording. Only the last notice is checked, which allows
  // others to come before it.
  EXPECT_TRUE(f.notices().back().starts_with("team · run budget reached mid-tool")) << f.notices().back();
}

}  // namespace
}  // namespace tolvar::agent::session
