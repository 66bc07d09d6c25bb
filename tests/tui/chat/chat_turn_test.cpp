/*
 * Runs whole chat turns against scripted sessions and checks three things: what the turn streams
 * and reports, what text the base was sent, and whether the session goes back into the slot. A
 * live base, even one that was interrupted or fell silent, is kept for the next line; a base that
 * died or could not be written to is ended and dropped. The watchdog tests run on the fake clock,
 * so waits of minutes or years take no real time. The stop test and the last test use the real
 * clock, the last one with a real child process.
 */
#include "tui/chat/chat_turn.hpp"

#include <chrono>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "chat_fixture.hpp"
#include "support/eventually.hpp"

namespace tolvar::tui::chat {
namespace {

using namespace std::chrono_literals;
namespace script = test_support::script;
namespace ev = host::session::event;
using runtime::StreamEvent;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// The slot is filled beforehand, so the opener is never called, and after the turn the same
// session is back in the slot and not ended.
TEST(ChatTurn, StreamsReplyReasoningAndModelAndKeepsTheWarmSession) {
  ChatFixture f;
  FakeSession& base = f.ready();
  base.with_id("thread-7");
  base.then({{0ms, ev::Thinking{"pondering"}}, {0ms, ev::Model{"gpt-x"}}, script::text("Hello "),
             script::text("there"), script::done(0ms, host::session::TurnTokens{120, 30})});
  const auto record = base.record();

  f.run("hi");

  const TurnSucceeded done = f.success();
  // The two text events are joined for the reply, while each also reaches the stream on its own.
  EXPECT_EQ(done.reply, "Hello there");
  EXPECT_EQ(done.base_session_id, "thread-7");
  EXPECT_FALSE(done.became_build);
  ASSERT_EQ(record->sent.size(), 1u);
  EXPECT_EQ(record->sent[0], "hi");  // a warm session already holds firmware and history
  const auto texts = f.stream_of<StreamEvent::Text>();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].text, "there");
  ASSERT_EQ(f.stream_of<StreamEvent::Thinking>().size(), 1u);
  ASSERT_EQ(f.events_of<agent::events::ModelReported>().size(), 1u);
  // The token counts attached to the end of the turn, 120 and 30, come out as one usage event.
  EXPECT_EQ(f.events_of<agent::events::TurnUsage>().at(0), (agent::events::TurnUsage{120, 30}));
  EXPECT_FALSE(f.shared.slot->empty());
  EXPECT_FALSE(record->ended);
  EXPECT_EQ(f.opens(), 0u);
}

// Two lines on one prepared session. The first opens it and has to bring all the context; the
// second finds it warm and goes out bare.
TEST(ChatTurn, FirstLineOfAFreshSessionCarriesFirmwareOnlyForBasesWithoutASystemPrompt) {
  struct Case {
    std::string backend;
    bool firmware_in_text;
  };
  for (const Case& c : {Case{"codex", true}, Case{"opencode", true}, Case{"claude-code", false}}) {
    SCOPED_TRACE(c.backend);
    ChatFixture f;
    f.request.backend = c.backend;
    f.request.history = {{"user", "earlier question"}, {"assistant", "earlier answer"}};
    FakeSession& base = f.prepare();
    base.then({script::text("ok"), script::done()}).then({script::text("again"), script::done()});
    const auto record = base.record();

    f.run("build me a page");
    f.run("and a second line");

    ASSERT_EQ(record->sent.size(), 2u);
    const std::string& first = record->sent[0];
    // Compared with the flag and not just expected, so the claude-code row proves that the
    // firmware is absent from its text.
    EXPECT_EQ(first.starts_with("FIRMWARE\n\n---\n\n"), c.firmware_in_text);
    // Earlier messages are carried for each of the bases, also the one that gets no firmware in
    // its text.
    EXPECT_TRUE(contains(first, "earlier answer"));
    EXPECT_TRUE(first.ends_with("build me a page"));
    EXPECT_EQ(record->sent[1], "and a second line");
    EXPECT_EQ(f.opens(), 1u);
  }
}

TEST(ChatTurn, PreloadedSessionGetsItsFirmwareOnTheFirstLine) {
  ChatFixture f;
  auto session = std::make_unique<FakeSession>(f.clock);
  session->then({script::text("ok"), script::done()});
  // Taken before the move below, after which this pointer is empty.
  const auto record = session->record();
  (void)f.shared.slot->fill_if_empty(PreloadedSession{std::string("PRELOADED FW"), std::move(session)});

  f.run("hello");

  ASSERT_EQ(record->sent.size(), 1u);
  // The firmware stored with the preloaded session is used. It differs from the fixture's
  // "FIRMWARE", so text taken from the opener would show up here.
  EXPECT_EQ(record->sent[0], "PRELOADED FW\n\n---\n\nhello");
  EXPECT_EQ(f.opens(), 0u);
}

TEST(ChatTurn, ToolCallsShowAsToolLinesAndAreAudited) {
  ChatFixture f;
  FakeSession& base = f.ready();
  base.then({script::tool_use("Read", {{"file_path", "src/app.ts"}}), script::tool_result("42 lines", true),
             script::tool_use("Bash", {{"command", "npm test"}}), script::tool_result("1 failing", false),
             script::done()});

  f.run("look at the app");

  const auto uses = f.stream_of<StreamEvent::ToolUse>();
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[0].name, "Read");
  // The summary is the telling argument of the tool: the path for Read, the command for Bash.
  EXPECT_EQ(uses[0].summary, "src/app.ts");
  EXPECT_EQ(uses[1].summary, "npm test");
  const auto results = f.stream_of<StreamEvent::ToolResult>();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].ok);
  const std::string audit = test_support::read_file(f.root() / ".tolvar" / "audit" / "tool-calls.jsonl");
  EXPECT_TRUE(contains(audit, "npm test"));
  EXPECT_FALSE(f.success().became_build);  // reads and commands are no build
}

// In a terminal a question ends the turn early: the base is interrupted, its session stays in the
// slot, and the question waits in the shared holder until the next line answers it.
TEST(ChatTurn, QuestionInATerminalParksTheSessionAndTheNextLineAnswersIt) {
  ChatFixture f;
  FakeSession& base = f.ready();
  const nlohmann::json question = {
      {"questions",
       {{{"question", "Which colour?"},
         {"header", "Colour"},
         {"options", {{{"label", "Red"}}, {{"label", "Blue"}}}}}}}};
  base.then({script::text("Let me ask."), script::tool_use("AskUserQuestion", question)})
      .on_interrupt({script::interrupted()})
      .then({script::text("Blue it is."), script::done()});
  const auto record = base.record();

  f.run("paint it");
  const TurnSucceeded parked = f.success();
  // "Let me ask." was streamed, but a parked turn reports an empty reply.
  EXPECT_EQ(parked.reply, "");
  EXPECT_EQ(record->interrupts, 1);
  EXPECT_FALSE(f.shared.slot->empty());
  EXPECT_EQ(f.notices_containing("Which colour?"), 1u);

  // The number picks an option counted from one, so "2" is the second label, Blue, and that word
  // has to be in what the base is sent.
  f.run("2");
  ASSERT_EQ(record->sent.size(), 2u);
  EXPECT_NE(record->sent[1], "2");  // framed as the answer to the question
  EXPECT_TRUE(contains(record->sent[1], "Blue"));
  // The question was used up by the answer; a third line would be an ordinary message again.
  EXPECT_FALSE(f.shared.pending_ask->take().has_value());
}

// Nobody can answer without a terminal, so the base is not interrupted and the same turn runs on
// to its reply.
TEST(ChatTurn, QuestionWithoutATerminalIsShownAndTheTurnGoesOn) {
  ChatFixture f;
  f.request.interactive = false;
  FakeSession& base = f.ready();
  base.then({script::tool_use("AskUserQuestion", {{"question", "Proceed?"}, {"options", {{{"label", "Yes"}}}}}),
             script::text("Going ahead."), script::done()});

  f.run("go");

  EXPECT_EQ(f.success().reply, "Going ahead.");
  EXPECT_EQ(base.record()->interrupts, 0);
}

// Both endings count as success. An interrupt drops the partial text from the reply and keeps the
// session; a turn that hit its limit without any text gets a warning as its reply.
TEST(ChatTurn, InterruptedAndIncompleteTurnEnds) {
  {
    ChatFixture f;
    f.ready().then({script::text("partial"), script::interrupted()});
    f.run("x");
    EXPECT_EQ(f.success().reply, "");
    EXPECT_FALSE(f.shared.slot->empty());
  }
  {
    ChatFixture f;
    f.ready().then({{0ms, ev::TurnDone{host::session::TurnOutcome::limit_reached(), std::nullopt}}});
    f.run("x");
    EXPECT_TRUE(f.success().reply.starts_with("[warn] turn may be incomplete"));
  }
}

TEST(ChatTurn, FailingOpenerEndsTheTurnWithTheUnavailableLine) {
  ChatFixture f;  // nothing prepared: the opener throws
  f.run("hello");
  EXPECT_TRUE(f.failure().starts_with("continuous session unavailable (session start: no base installed)"));
  // Nothing was opened, so nothing may be left in the slot for the next line to find.
  EXPECT_TRUE(f.shared.slot->empty());
}

TEST(ChatTurn, SendFailureEndsTheSession) {
  ChatFixture f;
  FakeSession& base = f.ready();
  base.fail_sends(1, "broken pipe");
  const auto record = base.record();
  f.run("hello");
  EXPECT_TRUE(contains(f.failure(), "Base execution failed this turn (base `codex`): session send: broken pipe"));
  // A session that cannot be written to is ended, unlike one that only fell silent.
  EXPECT_TRUE(record->ended);
  EXPECT_TRUE(f.shared.slot->empty());
}

TEST(ChatTurnWatchdog, HungBaseWithNoToolEndsWithTheIdleLineAndStaysWarm) {
  ChatFixture f;
  // Cleared, so that a value set in the environment of the test run cannot replace the default of
  // 1200 seconds expected below.
  test_support::ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", nullptr);
  FakeSession& base = f.ready();
  // The script has no end of turn, so only the watchdog can finish this turn.
  base.then({script::text("working on it")});  // then silence
  const auto record = base.record();
  const auto start = f.clock.now();

  f.run("do it");

  const std::string line = f.failure();
  EXPECT_TRUE(line.starts_with("[warn] Base execution failed this turn (base `codex`): "));
  EXPECT_TRUE(contains(line, "Base produced no output for 1200s"));
  // Time on the fake clock: the turn must really have waited out the window and not given up
  // sooner.
  EXPECT_GE(f.clock.now() - start, 1200s);
  EXPECT_EQ(record->interrupts, 1);
  EXPECT_FALSE(record->ended);
  EXPECT_FALSE(f.shared.slot->empty());  // the base is alive: kept for the next line
}

TEST(ChatTurnWatchdog, SilentToolIsWaitedForUpToTheSilenceCap) {
  ChatFixture f;
  test_support::ScopedEnv cap("TOLVAR_CHAT_TOOL_MAX_SILENCE_SECS", nullptr);
  {
    // Progress every ten minutes keeps the turn alive.
    FakeSession& base = f.ready();
    // The gaps are 10, 10, 10 and 1 minutes, 31 in all. That is more than either limit allows for
    // one silence, but each event starts the wait again.
    base.then({script::tool_use("Bash", {{"command", "make"}}), script::tool_result("step 1", true, 10min),
               script::tool_use("Bash", {{"command", "make"}}, 10min), script::tool_result("done", true, 10min),
               script::text("built", 1min), script::done()});
    f.run("build");
    EXPECT_EQ(f.success().reply, "built");
  }
  // A second fixture, so that the results and the slot of the first turn do not mix with this one.
  ChatFixture g;
  FakeSession& silent = g.ready();
  silent.then({script::tool_use("Bash", {{"command", "make"}})});
  const auto start = g.clock.now();
  g.run("build");
  EXPECT_TRUE(contains(g.failure(), "Base produced no output for 1200s"));
  // A running tool is given longer than the 20 minutes that a silent base without one gets.
  EXPECT_GE(g.clock.now() - start, 30min);
  EXPECT_LT(g.clock.now() - start, 36min);  // five tool waits of 300 s, then the cap
}

TEST(ChatTurnWatchdog, DeadBaseEndsTheTurnWithItsExitCodeAndIsDropped) {
  ChatFixture f;
  FakeSession& base = f.ready();
  // Colour codes around the message, to check that only the plain text reaches the user's line.
  base.with_stderr("\x1b[31mfatal: out of memory\x1b[0m\n");
  // The event stream finishes one second after the tool call, with exit status 137 and no result
  // for the tool.
  base.then({script::tool_use("Bash", {{"command", "npm run build"}}), test_support::Scripted::ended(1s, 137)});
  const auto record = base.record();

  f.run("build");

  const std::string line = f.failure();
  EXPECT_TRUE(contains(line, "base session ended mid-turn(base process exited: exit code: 137)"));
  EXPECT_TRUE(contains(line, "base stderr: fatal: out of memory"));
  EXPECT_FALSE(contains(line, "\x1b["));
  // The process is gone, so the session is dropped, where the hung but living base above is kept.
  EXPECT_TRUE(record->ended);
  EXPECT_TRUE(f.shared.slot->empty());
}

TEST(ChatTurnWatchdog, AWindowBeyondThirtyYearsWaitsThirtyYears) {
  ChatFixture f;
  // The largest unsigned 64-bit value. Taken as it is, it would not fit a signed count of seconds,
  // so the window has to be capped.
  test_support::ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "18446744073709551615");
  f.ready().then({script::text("hm")});
  const auto start = f.clock.now();

  f.run("x");

  // 30 years of 365 days: 30 x 365 x 86400 = 946080000 seconds.
  EXPECT_TRUE(contains(f.failure(), "no output for 946080000s"));
  const auto waited = f.clock.now() - start;
  EXPECT_GE(waited, std::chrono::seconds(946'080'000));
  EXPECT_LT(waited, std::chrono::seconds(946'080'000) + 1min);  // plus the interrupt's settle time
}

// The first session fails before it has sent any text and with a message that explains nothing, so
// the turn tries again. Just one result is reported, that of the second session.
TEST(ChatTurnRetry, UnexplainedFailureIsRetriedOnceOnAFreshSession) {
  ChatFixture f;
  f.prepare().then({script::failed("error_during_execution")});
  FakeSession& second = f.prepare();
  second.then({script::text("fine now"), script::done()});

  f.run("hello");

  EXPECT_EQ(f.success().reply, "fine now");
  EXPECT_EQ(f.opens(), 2u);
  EXPECT_EQ(f.notices_containing("retrying once on a fresh session"), 1u);
  ASSERT_EQ(second.record()->sent.size(), 1u);
  // The message is sent again in full as the first line of the new session; the user does not have
  // to repeat it.
  EXPECT_TRUE(second.record()->sent[0].ends_with("hello"));
}

// Three limits on the retry: it happens once, not after an error that tells its cause, and not
// once text has reached the user.
TEST(ChatTurnRetry, SecondFailureAndExplainedFailuresAreNotRetried) {
  {
    ChatFixture f;
    f.prepare().then({script::failed("error_during_execution")});
    FakeSession& second = f.prepare();
    second.then({script::failed("error_during_execution")});
    f.run("hello");
    EXPECT_TRUE(f.failure().starts_with("[warn] Base execution failed this turn"));
    EXPECT_EQ(f.opens(), 2u);
    EXPECT_EQ(f.notices_containing("retrying once"), 1u);
    EXPECT_FALSE(f.shared.slot->empty());  // the second base is still alive
  }
  struct Case {
    std::string message;
    bool streamed_text;
  };
  // The second row uses the same message as the retried failure above, so the streamed text is the
  // only thing that prevents the retry.
  for (const Case& c : {Case{"401 unauthorized", false}, Case{"error_during_execution", true}}) {
    SCOPED_TRACE(c.message);
    ChatFixture f;
    test_support::TurnScript turn;
    if (c.streamed_text) turn.push_back(script::text("half an answer"));
    turn.push_back(script::failed(c.message));
    f.prepare().then(turn);
    f.run("hello");
    // One open means the failed session was the only one tried.
    EXPECT_EQ(f.opens(), 1u);
    EXPECT_EQ(f.notices_containing("retrying once"), 0u);
    ASSERT_EQ(f.results().size(), 1u);
  }
}

TEST(ChatTurn, StopDuringASilentWaitEndsWithinTheDrainTimeAndReportsNothing) {
  // A base that blocks for real until the wait is stopped.
  class SilentBase final : public host::session::BaseSession {
   public:
    void send_turn(const std::string&) override { sent = true; }
    std::optional<host::session::SessionEvent> next_event(platform::Deadline deadline, std::stop_token stop) override {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      // The predicate is always false, so the wait ends only on a stop or at the deadline. A
      // condition_variable_any is needed because it can wait on a stop token.
      never.wait_until(lock, stop, deadline.time_point(), [] { return false; });
      return std::nullopt;
    }
    // Never finished, so that an empty next_event means silence and not the end of the base.
    bool events_finished() const override { return false; }
    void respond_approval(const std::string&, bool) override {}
    void interrupt() override {}
    void end() override {}
    std::optional<std::string> stderr_tail() const override { return std::nullopt; }
    std::optional<std::uint32_t> exit_status() const override { return std::nullopt; }
    std::optional<std::string> session_id() const override { return std::nullopt; }
    // Atomic, because the turn's thread sets it while the test thread polls it.
    std::atomic<bool> sent{false};
  };
  ChatFixture f;
  auto owned = std::make_unique<SilentBase>();
  // A plain pointer for polling; it is used only before the stop, while the turn still holds the
  // session.
  SilentBase* base = owned.get();
  f.shared.slot->store_ready(std::move(owned));
  ChatTurnServices services = f.services();
  // The base waits in real time, so the deadlines it is given have to come from the real clock
  // too.
  services.clock = &platform::steady_clock();
  f.request.message = "wait";

  BackgroundTask task = start_chat_turn(f.request, services);
  // Makes sure the line was sent before the stop is requested, so the stop does not arrive ahead
  // of the turn's first step.
  ASSERT_TRUE(test_support::eventually([&] { return bool(base->sent); }));
  task.request_stop();
  EXPECT_TRUE(task.wait_for(test_support::kEventWait));
  EXPECT_TRUE(f.results().empty());
}

}  // namespace
}  // namespace tolvar::tui::chat

namespace tolvar::tui::chat {
namespace {

// Runs a script as the base process through the real opener, so that process start, stderr and
// exit status are covered and not just scripted. By shell convention 137 is 128 + 9, the status of
// a process killed by SIGKILL.
TEST(ChatTurnRealBase, BaseKilledBySignalEndsTheTurnWithExitCode137) {
  ChatFixture f;
  test_support::ScopedEnv bin("TOLVAR_CLAUDE_BIN", TOLVAR_FIXTURES_DIR "/tui/killed_claude.sh");
  f.request.backend = "claude-code";
  f.request.message = "build it";
  ChatTurnServices services = f.services();
  services.clock = &platform::steady_clock();
  // Replaces the fixture's opener, which would throw here because no session was prepared.
  services.open = open_chat_session;

  run_chat_turn(f.request, services);

  const std::string line = f.failure();
  EXPECT_TRUE(contains(line, "Base execution failed this turn (base `claude-code`)")) << line;
  EXPECT_TRUE(contains(line, "(base process exited: exit code: 137)")) << line;
  EXPECT_TRUE(contains(line, "base stderr: fatal: out of memory"));
  EXPECT_TRUE(f.shared.slot->empty());
  // Text that arrived before the process died must still have been streamed.
  ASSERT_FALSE(f.stream_of<runtime::StreamEvent::Text>().empty());
}

}  // namespace
}  // namespace tolvar::tui::chat
