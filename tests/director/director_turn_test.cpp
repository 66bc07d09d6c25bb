/*
 * Runs director_turn against a scripted base session on a fake clock and checks what comes back
 * and what the base saw. Each then() queues the events that answer one send, so a test that
 * expects a retry or a re-drive queues a script per attempt, and a script without an end leaves
 * the base silent. The result is either a reply or a failure text, unpacked by reply_of and
 * failure_of. Side effects are read from the fixture afterwards: sends, interrupts and approvals
 * from the base's record, and notices, stream events, usage and audit rows from the rest.
 */
#include "agent/director/turn.hpp"

#include <gtest/gtest.h>

#include "agent/state/trust_ledger.hpp"
#include "turn_fixture.hpp"
#include "support/forwarding_session.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using test_support::Scripted;
using test_support::TurnFixture;
namespace script = test_support::script;
using host::session::TurnTokens;
using runtime::StreamEvent;

// The first window is the 1200s quoted in the idle failure texts below, so changing it means
// changing those strings and the delays chosen around it.
constexpr session::IdleWindows kWindows{1200s, 300s};

// Reports a failed turn as a test failure but lets the test go on with an empty reply. The
// reference points into the result, so when the result is a temporary it may only be used within
// the same expression. Called on its own, it simply checks that the turn succeeded.
const TurnReply& reply_of(const TurnResult& result) {
  if (const auto* failure = std::get_if<std::string>(&result)) ADD_FAILURE() << "turn failed: " << *failure;
  // Static because it is returned by reference.
  static const TurnReply kNone;
  const auto* reply = std::get_if<TurnReply>(&result);
  return reply ? *reply : kNone;
}

// The counterpart of reply_of: an unexpected success is recorded as a test failure and gives an
// empty text. It returns a copy, which may outlive the result.
std::string failure_of(const TurnResult& result) {
  if (const auto* failure = std::get_if<std::string>(&result)) return *failure;
  ADD_FAILURE() << "turn succeeded with: " << std::get<TurnReply>(result).reply;
  return {};
}

// Compares whole notices, not parts of them, so any change of wording in the director must be
// repeated in these tests.
bool has_notice(const TurnFixture& f, std::string_view text) {
  for (const auto& n : f.notices())
    if (n == text) return true;
  return false;
}

// Passes everything to the scripted session but refuses every send after
// the first, as a session that closed between two turns does.
class FailingResend final : public test_support::ForwardingSession {
 public:
  using ForwardingSession::ForwardingSession;
  void send_turn(const std::string& text) override {
    // The count is read before it is raised: the first send sees 0 and goes through, the second
    // sees 1 and throws before the inner session hears of it.
    if (sends_++ > 0) throw host::session::SessionError::closed();
    inner().send_turn(text);
  }

 private:
  int sends_ = 0;
};

TEST(DirectorTurn, StreamsTheTurnAndReturnsItsReply) {
  TurnFixture f;
  f.base.then({{0ms, host::session::event::Model{"gpt-5"}},
               {0ms, host::session::event::Thinking{"planning"}},
               script::text("Hello, "),
               script::text("world"),
               script::done(1s)});
  const TurnResult result = director_turn(f.run(), "build it", kWindows);
  EXPECT_EQ(reply_of(result).reply, "Hello, world");
  EXPECT_FALSE(reply_of(result).verification_observed);
  EXPECT_EQ(f.base.record()->sent, std::vector<std::string>{"build it"});
  EXPECT_EQ(f.events_of<events::ModelReported>().at(0).model, "gpt-5");
  EXPECT_EQ(f.stream_of<StreamEvent::Thinking>().at(0).text, "planning");
  // ASSERT rather than EXPECT, since the next line indexes the second element and must not run on
  // a shorter list.
  ASSERT_EQ(f.stream_of<StreamEvent::Text>().size(), 2u);
  EXPECT_EQ(f.stream_of<StreamEvent::Text>()[1].text, "world");
}

TEST(DirectorTurn, UsageReportedByTheBaseReplacesTheEstimate) {
  TurnFixture f;
  f.base.then({script::text("123456789"), script::done(0ms, TurnTokens{100, 20})});
  reply_of(director_turn(f.run(), "go", kWindows));
  ASSERT_EQ(f.events_of<events::TurnUsage>().size(), 1u);
  EXPECT_EQ(f.events_of<events::TurnUsage>()[0], (events::TurnUsage{100, 20}));
  // 100 + 20 from the base. The estimate would have been 4: 1 for "go" and 3 for the nine
  // characters.
  EXPECT_EQ(f.usage_tokens("frontend"), std::vector<std::uint64_t>{120});
}

// Each piece is rounded up by itself at four characters to a token: 4/4 = 1, 9/4 gives 3, 11/4
// gives 3, in all 7. Counting bytes would make the last piece 13/4, so 4, and the sum 8. Joining
// the two texts first would give 20/4 = 5, and a sum of 6.
TEST(DirectorTurn, WithoutReportedUsageTheEstimateCountsCharactersNotBytes) {
  TurnFixture f;
  // "go!!" is 1; nine characters add 3; "héllo wörld" is 11 characters (13 bytes) and adds 3.
  f.base.then({script::text("123456789"), script::text("héllo wörld"), script::done()});
  reply_of(director_turn(f.run(), "go!!", kWindows));
  EXPECT_TRUE(f.events_of<events::TurnUsage>().empty());
  EXPECT_EQ(f.usage_tokens("frontend"), std::vector<std::uint64_t>{7});
}

TEST(DirectorTurn, OnlyAVerificationCommandUnderTheCommandKeyCounts) {
  struct Case {
    nlohmann::json input;
    bool observed;
  };
  // The last case shows that there is no fallback: a "command" that is not a string does not make
  // the check look at "cmd", although that holds a test command.
  const std::vector<Case> cases{
      {{{"command", "npm test"}}, true},
      {{{"cmd", "npm test"}}, false},
      {{{"command", "ls -la"}}, false},
      {{{"command", 42}, {"cmd", "cargo test"}}, false},
  };
  for (const Case& c : cases) {
    TurnFixture f;
    f.base.then({script::tool_use("Bash", c.input), script::tool_result("ok"), script::done()});
    EXPECT_EQ(reply_of(director_turn(f.run(), "go", kWindows)).verification_observed, c.observed) << c.input.dump();
  }
}

TEST(DirectorTurn, TransientFailuresAreRetriedAfterTwoFourAndEightSeconds) {
  const std::vector<std::string> transient{"429 Too Many Requests", "stream error: connection reset by peer",
                                           "x509: certificate signed by unknown authority", "write: broken pipe",
                                           "529 overloaded_error"};
  for (const std::string& message : transient) {
    TurnFixture f;
    // Four scripts serve the first attempt and three retries. Each emits text before failing, so
    // output already received does not rule out a retry.
    for (int i = 0; i < 4; ++i) f.base.then({script::text("partial"), script::failed(message)});
    const auto start = f.clock.now();
    const TurnResult result = director_turn(f.run(), "go", kWindows);
    EXPECT_EQ(failure_of(result), message);
    EXPECT_EQ(f.base.record()->sent.size(), 4u) << message;
    // The scripts add no time of their own, so the waits between attempts account for the whole
    // span on the fake clock.
    EXPECT_EQ(f.clock.ms_since(start), 14000) << message;  // 2 + 4 + 8 seconds
    EXPECT_TRUE(has_notice(f, "Base hit a transient error — retrying in 2s (attempt 1/3)")) << message;
    EXPECT_TRUE(has_notice(f, "Base hit a transient error — retrying in 4s (attempt 2/3)")) << message;
    EXPECT_TRUE(has_notice(f, "Base hit a transient error — retrying in 8s (attempt 3/3)")) << message;
    EXPECT_EQ(f.usage_tokens("frontend").size(), 4u) << message;  // every failed attempt is accounted
  }
}

TEST(DirectorTurn, OtherFailuresAreNotRetried) {
  const std::vector<std::string> final_failures{"401 Unauthorized: invalid api key", "context length exceeded",
                                                "the model said no"};
  for (const std::string& message : final_failures) {
    TurnFixture f;
    // The second script would succeed, so a wrong retry would show up as a reply and a second
    // send.
    f.base.then({script::failed(message)}).then({script::done()});
    EXPECT_EQ(failure_of(director_turn(f.run(), "go", kWindows)), message);
    EXPECT_EQ(f.base.record()->sent.size(), 1u) << message;
  }
}

// The text "half" belongs to the failed attempt and must not be joined to "whole". The
// verification command runs in the second attempt, the one whose result is returned.
TEST(DirectorTurn, ARetriedTurnReturnsOnlyTheReplyOfItsLastAttempt) {
  TurnFixture f;
  f.base.then({script::text("half"), script::failed("rate limit exceeded")})
      .then({script::tool_use("Bash", {{"command", "npm run build"}}), script::tool_result("ok"),
             script::text("whole"), script::done()});
  const TurnResult result = director_turn(f.run(), "go", kWindows);
  EXPECT_EQ(reply_of(result).reply, "whole");
  EXPECT_TRUE(reply_of(result).verification_observed);
  EXPECT_EQ(f.base.record()->sent, (std::vector<std::string>{"go", "go"}));
}

TEST(DirectorTurn, AFailureAfterTheRunDeadlineIsNotRetried) {
  TurnFixture f;
  // The failure is of the transient kind but arrives at 20s, when the 10s deadline has passed, so
  // the script queued behind it stays unsent.
  f.base.then({script::failed("429 Too Many Requests", 20s)}).then({script::done()});
  EXPECT_EQ(failure_of(director_turn(f.run(10s), "go", kWindows)), "429 Too Many Requests");
  EXPECT_EQ(f.base.record()->sent.size(), 1u);
}

// Two idle windows of 1200s pass, one per attempt, and each ends in an interrupt, hence two
// interrupts for two sends. The deadline of 100000s lies far beyond both, so that silence and not
// the run budget ends the turn.
TEST(DirectorTurn, ASilentBaseIsReDrivenOnceThenFailsWithTheIdleMessage) {
  TurnFixture f;
  f.base.with_stderr("\x1b[31mwaiting on model\x1b[0m");
  f.base.then({script::text("first attempt")});  // then silence
  const TurnResult result = director_turn(f.run(100000s), "go", kWindows);
  const std::string failure = failure_of(result);
  EXPECT_TRUE(failure.starts_with("Base produced no output for 1200s with no tool running")) << failure;
  // The colour codes around the scripted stderr text are gone by the time it is quoted in the
  // failure.
  EXPECT_NE(failure.find(" — base stderr: waiting on model"), std::string::npos) << failure;
  EXPECT_EQ(f.base.record()->sent, (std::vector<std::string>{"go", "go"}));
  EXPECT_EQ(f.base.record()->interrupts, 2);
  EXPECT_TRUE(has_notice(f, "Base went silent with no output — re-driving the turn once before giving up"));
}

TEST(DirectorTurn, AReDrivenTurnKeepsOnlyTheNewAttemptsReply) {
  TurnFixture f;
  f.base.then({script::text("lost")}).then({script::text("kept"), script::done()});
  EXPECT_EQ(reply_of(director_turn(f.run(100000s), "go", kWindows)).reply, "kept");
}

// A real base answers the interrupt with an end of the interrupted turn.
// The re-driven turn must not read that stale end as its own.
TEST(DirectorTurn, AReDriveAfterAnInterruptIsNotEndedByTheStaleTurnEnd) {
  TurnFixture f;
  // The stale end comes 50ms after the interrupt, well before the new attempt's text at 1s. Taken
  // as the new attempt's own end, it would fail the turn as interrupted instead of returning "done
  // now".
  f.base.on_interrupt({script::interrupted(50ms)});
  f.base.then({script::text("stalled ")}).then({script::text("done now", 1s), script::done()});
  const TurnResult result = director_turn(f.run(100000s), "go", kWindows);
  EXPECT_EQ(reply_of(result).reply, "done now");
  // Nothing is left queued, so the stale end was consumed and cannot leak into a later turn.
  EXPECT_EQ(f.base.pending(), 0u);
}

// Silence alone would earn one re-drive, as in the tests above. With an exit status present the
// first idle window is final, and the failure carries the exit code.
TEST(DirectorTurn, ABaseThatHasExitedIsNotReDriven) {
  TurnFixture f;
  // The stream stays open but the process is gone.
  f.base.with_exit_status(3).then({script::text("x")});
  const std::string failure = failure_of(director_turn(f.run(100000s), "go", kWindows));
  EXPECT_NE(failure.find("Base produced no output for 1200s"), std::string::npos) << failure;
  EXPECT_NE(failure.find("exit code: 3"), std::string::npos) << failure;
  EXPECT_EQ(f.base.record()->sent.size(), 1u);
}

TEST(DirectorTurn, AToolRunningSilentlyIsWaitedForWhileTheBaseLives) {
  TurnFixture f;
  // The result takes 2000s, longer than either idle window, yet a tool call that is still open
  // causes neither an interrupt nor a second send.
  f.base.then({script::tool_use("Bash", {{"command", "cargo build"}}), script::tool_result("built", true, 2000s),
               script::text("ok"), script::done()});
  const TurnResult result = director_turn(f.run(100000s), "go", kWindows);
  EXPECT_EQ(reply_of(result).reply, "ok");
  EXPECT_EQ(f.base.record()->interrupts, 0);
  EXPECT_EQ(f.base.record()->sent.size(), 1u);
}

TEST(DirectorTurn, ABaseThatExitsWhileAToolRunsFailsAsAClosedSession) {
  TurnFixture f;
  f.base.with_stderr("killed");
  // The session ends at 900s, inside the 1200s window, so the failure comes from the closed stream
  // and not from the idle check.
  f.base.then({script::tool_use("Bash", {{"command", "cargo build"}}), Scripted::ended(900s, 137)});
  const std::string failure = failure_of(director_turn(f.run(), "go", kWindows));
  EXPECT_NE(failure.find("base session ended mid-turn"), std::string::npos) << failure;
  EXPECT_NE(failure.find("exit code: 137"), std::string::npos) << failure;
  EXPECT_NE(failure.find("base stderr: killed"), std::string::npos) << failure;
}

// The prompt is still sent once, then interrupted. A stop for the budget counts as success, here
// with an empty reply, because the base had produced nothing.
TEST(DirectorTurn, APassedDeadlineAtTheStartInterruptsAtOnceAndSucceedsEmpty) {
  TurnFixture f;
  f.base.on_interrupt({script::interrupted(10ms)});
  const session::SessionRun run{f.runner, f.base, f.clock, f.clock.now() - 1s};
  const TurnResult result = director_turn(run, "go", kWindows);
  EXPECT_EQ(reply_of(result).reply, "");
  EXPECT_EQ(f.base.record()->sent.size(), 1u);
  EXPECT_EQ(f.base.record()->interrupts, 1);
  EXPECT_TRUE(has_notice(f,
                         "team · run budget reached mid-turn — interrupted the base and finalizing on what's built "
                         "(raise TOLVAR_RUN_BUDGET_SECS for a longer run)"));
  // The unanswered prompt is still accounted: "go" rounds up to 1, and no output adds to it.
  EXPECT_EQ(f.usage_tokens("frontend"), std::vector<std::uint64_t>{1});
}

TEST(DirectorTurn, TheBudgetStopMidToolInterruptsAndKeepsTheReplySoFar) {
  TurnFixture f;
  f.base.on_interrupt({script::interrupted(10ms)});
  // The tool call gets no result, so the turn is still inside the tool when the 1000s deadline
  // passes.
  f.base.then({script::text("wrote the api"), script::tool_use("Bash", {{"command", "npm test"}})});
  const auto start = f.clock.now();
  const TurnResult result = director_turn(f.run(1000s), "go", kWindows);
  EXPECT_EQ(reply_of(result).reply, "wrote the api");
  // Seeing the command is enough; its result never arrived.
  EXPECT_TRUE(reply_of(result).verification_observed);
  EXPECT_EQ(f.base.record()->interrupts, 1);
  // The end that answers the interrupt has been read before the turn returns, so the next turn on
  // this session would not find it.
  EXPECT_EQ(f.base.pending(), 0u);
  EXPECT_TRUE(has_notice(f,
                         "team · run budget reached mid-tool — interrupted the base and finalizing on what's built "
                         "(raise TOLVAR_RUN_BUDGET_SECS for a longer run)"));
  // The stop need not fall exactly on the 1000s deadline, but must come within 1205s on the fake
  // clock.
  EXPECT_LE(f.clock.ms_since(start), 1200 * 1000 + 5000);
}

TEST(DirectorTurn, ApprovalsAreDeniedWhenTheyNeedTheUserAndAllowedOtherwise) {
  TurnFixture f;
  f.base.then({script::approval("a1", "Bash", "git rebase main"), script::approval("a2", "Bash", "npm test"),
               script::approval("a3", "Bash", "rm -rf /"), script::text("done"), script::done()});
  EXPECT_EQ(reply_of(director_turn(f.run(), "go", kWindows)).reply, "done");
  // The flag is true for a denial: a1 and a3 are refused, a2 is allowed.
  EXPECT_EQ(f.base.record()->approvals,
            (std::vector<std::pair<std::string, bool>>{{"a1", true}, {"a2", false}, {"a3", true}}));
  EXPECT_TRUE(
      has_notice(f, "[gate] Irreversible action needs user confirmation; denied this turn: Bash -> git rebase main"));
  // What the governance checks block is denied as such, whatever the tier.
  EXPECT_TRUE(has_notice(f, "[gov] Denied the base's request, blocked by QK-SEC-002: Bash -> rm -rf /"));
  // One notice per denial: the allowed request leaves none, and the blocked one is not reported a
  // second time as needing confirmation.
  EXPECT_EQ(f.notices().size(), 2u);
}

// A rule added to the ledger during a run counts from the next run on.
TEST(DirectorTurn, TheTrustLedgerIsReadWhenTheRunStarts) {
  TurnFixture f;
  f.runner.trust = state::TrustMode::Plan;
  f.base.then({script::approval("a1", "Bash", "make build"), script::done()});
  f.base.then({script::approval("a2", "Bash", "make build"), script::done()});
  f.base.then({script::approval("a3", "Bash", "make build"), script::done()});
  reply_of(director_turn(f.run(), "go", kWindows));
  state::TrustLedger ledger;
  ledger.allow_rules.insert("shell");
  state::save_trust_ledger(ledger, f.root());
  reply_of(director_turn(f.run(), "go", kWindows));
  pipeline::AgentRunner next_run = f.runner;
  // Copying the runner alone would keep the old rules, since they are held through a shared
  // pointer.
  next_run.rules = std::make_shared<state::RunRules>();
  reply_of(director_turn(session::SessionRun{next_run, f.base, f.clock, f.clock.later(1800s)}, "go", kWindows));
  EXPECT_EQ(f.base.record()->approvals,
            (std::vector<std::pair<std::string, bool>>{{"a1", true}, {"a2", true}, {"a3", false}}));
}

// Covers the three places where the session can refuse a call: the first send, the answer to an
// approval, and the send of a retry. The prefix of the failure text tells sending from answering.
TEST(DirectorTurn, SendAndAnswerFailuresEndTheTurnWithTheirTexts) {
  {
    TurnFixture f;
    f.base.fail_sends(1, "broken pipe");
    EXPECT_EQ(failure_of(director_turn(f.run(), "go", kWindows)), "session send: broken pipe");
  }
  {
    TurnFixture f;
    f.base.then({script::approval("a1", "Bash", "ls"), script::done()}).fail_answers(1);
    EXPECT_EQ(failure_of(director_turn(f.run(), "go", kWindows)), "session respond: broken pipe");
  }
  {
    TurnFixture f;  // the re-send of a retry
    f.base.then({script::failed("429 rate limit")});
    // The wrapper lets the first send reach the scripted 429. The retry is then refused, and that
    // refusal replaces the 429 as the reported failure.
    FailingResend base(f.base);
    const session::SessionRun run{f.runner, base, f.clock, f.clock.later(1800s)};
    EXPECT_EQ(failure_of(director_turn(run, "go", kWindows)), "session send: session closed");
  }
}

// Here the end comes without an interrupt from the director, so it is a failure, unlike the end
// that follows a budget stop. Usage is recorded all the same: 1 for "go" and 1 for "x".
TEST(DirectorTurn, AnInterruptedTurnEndFails) {
  TurnFixture f;
  f.base.then({script::text("x"), script::interrupted()});
  EXPECT_EQ(failure_of(director_turn(f.run(), "go", kWindows)), "director turn interrupted");
  EXPECT_EQ(f.usage_tokens("frontend"), std::vector<std::uint64_t>{2});
}

// A command that the governance checks block is still shown in the stream and gets its own audit
// row, marked "block". The order of the rows follows the order of the calls.
TEST(DirectorTurn, ToolCallsAreShownAndAuditedOneRowEach) {
  TurnFixture f;
  f.base.then({script::tool_use("Write", {{"file_path", "src/app.js"}, {"content", "export const a = 1;\n"}}),
               script::tool_result("ok"),
               script::tool_use("Bash", {{"command", "rm -rf / --no-preserve-root"}}),
               script::tool_result("refused", false),
               script::done()});
  reply_of(director_turn(f.run(), "go", kWindows));
  const auto uses = f.stream_of<StreamEvent::ToolUse>();
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[0].name, "Write");
  EXPECT_EQ(uses[0].summary, "src/app.js");
  ASSERT_TRUE(uses[0].edit.has_value());
  EXPECT_EQ(uses[0].edit->new_text, "export const a = 1;\n");
  const auto rows = f.audit_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].tool, "Write");
  EXPECT_EQ(rows[0].decision, "allow");
  EXPECT_EQ(rows[1].tool, "Bash");
  EXPECT_EQ(rows[1].decision, "block");
  EXPECT_EQ(rows[1].session_id, "shop");
  const auto results = f.stream_of<StreamEvent::ToolResult>();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].ok);
}

// The header "Stack" stands in wherever a tool call would otherwise name its file or command: in
// the stream summary and in the file column of the audit row. The full question goes only into the
// notice.
TEST(DirectorTurn, ABaseQuestionBecomesTheSubjectAndANotice) {
  TurnFixture f;
  const nlohmann::json input = {
      {"questions", {{{"header", "Stack"}, {"question", "Which framework?"}, {"options", {"React", "Vue"}}}}}};
  f.base.then({script::tool_use("AskUserQuestion", input), script::done()});
  reply_of(director_turn(f.run(), "go", kWindows));
  EXPECT_EQ(f.stream_of<StreamEvent::ToolUse>().at(0).summary, "Stack");
  ASSERT_EQ(f.notices().size(), 1u);
  EXPECT_TRUE(f.notices()[0].starts_with("[question] The base is asking you to choose:\nStack: Which framework?"));
  EXPECT_EQ(f.audit_rows().at(0).file, "Stack");
}

}  // namespace
}  // namespace tolvar::agent::director

namespace tolvar::agent::director {
namespace {

// The count is part of the text, so a match also proves that exactly one pitfall was recorded.
constexpr std::string_view kLearnedOne =
    "[learned] Recognised and recorded 1 development pitfall(s) in the knowledge base — the same kind of problem "
    "will be avoided up front next time.";

// The output is filed although the turn itself succeeds: what counts is the tool result marked as
// failed.
TEST(DirectorTurn, FailedToolOutputsOfTheFinalAttemptAreFiledAsDevErrors) {
  TurnFixture f;
  f.base.then({script::tool_use("Bash", {{"command", "node a.js"}}),
               script::tool_result("Error: Cannot find module 'left-pad'", false), script::done()});
  reply_of(director_turn(f.run(), "go", kWindows));
  EXPECT_TRUE(has_notice(f, kLearnedOne));
}

// Same failed output as in the test above, but the attempt that holds it ends in a 429. Only the
// second attempt's outputs are considered, and it has none, so nothing is learned.
TEST(DirectorTurn, ARetryDropsTheFailedOutputsOfTheAttemptBefore) {
  TurnFixture f;
  f.base.then({script::tool_use("Bash", {{"command", "node a.js"}}),
               script::tool_result("Error: Cannot find module 'left-pad'", false), script::failed("429")})
      .then({script::text("fine"), script::done()});
  EXPECT_EQ(reply_of(director_turn(f.run(), "go", kWindows)).reply, "fine");
  EXPECT_FALSE(has_notice(f, kLearnedOne));
}

}  // namespace
}  // namespace tolvar::agent::director
