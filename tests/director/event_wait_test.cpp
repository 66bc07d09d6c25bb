/*
 * These tests run next_event_or_deadline on a fake clock and a scripted session, so waits of many
 * minutes pass without real time and their length can be checked to the millisecond. Each wait
 * test scripts the base, sends a turn to start that script, then waits with a flag that says
 * whether a tool is running. With the flag off, the 1200 s window applies and silence leads to an
 * interrupt; with it on, the 300 s window is renewed while the base lives. The result is an event,
 * a timeout or a closed session. The first test covers how the two windows are read from the
 * environment.
 */
#include "agent/session/event_wait.hpp"

#include <gtest/gtest.h>

#include "support/fake_session.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::agent::session {
namespace {

using namespace std::chrono_literals;
using test_support::FakeClock;
using test_support::FakeSession;
using test_support::Scripted;
using test_support::ScopedEnv;
namespace script = test_support::script;
namespace ev = host::session::event;

// The fields are the idle window, then the tool window. The values equal the defaults that the
// first test expects, but passing them in keeps the waits below independent of the environment.
constexpr IdleWindows kWindows{1200s, 300s};

TEST(IdleTimeouts, ReadsBothWindowsAndFallsBackToTheDefaults) {
  {
    ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "90");
    ScopedEnv tool("TOLVAR_TOOL_IDLE_TIMEOUT_SECS", "7");
    const IdleWindows w = idle_timeouts();
    EXPECT_EQ(w.idle, std::chrono::steady_clock::duration(90s));
    EXPECT_EQ(w.tool_idle, std::chrono::steady_clock::duration(7s));
  }
  // Zero, an empty value, letters and a lone sign each count as no setting. Both variables get the
  // odd value at once, yet each falls back to its own default, 1200 s and 300 s.
  for (const char* odd : {"0", "", "abc", "+"}) {
    ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", odd);
    ScopedEnv tool("TOLVAR_TOOL_IDLE_TIMEOUT_SECS", odd);
    const IdleWindows w = idle_timeouts();
    EXPECT_EQ(w.idle, std::chrono::steady_clock::duration(1200s)) << odd;
    EXPECT_EQ(w.tool_idle, std::chrono::steady_clock::duration(300s)) << odd;
  }
}

TEST(NextEventOrDeadline, GivesTheNextEventWithinTheWindow) {
  FakeClock clock;
  FakeSession base(clock);
  // One second short of the 1200 s window, so the event must win over the timer and no interrupt
  // may be sent.
  base.then({script::text("hello", 1199s)});
  base.send_turn("go");
  const WaitOutcome out = next_event_or_deadline(base, clock, kWindows, false, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<host::session::SessionEvent>(out));
  EXPECT_EQ(std::get<ev::Text>(std::get<host::session::SessionEvent>(out)).text, "hello");
  EXPECT_EQ(base.record()->interrupts, 0);
}

TEST(NextEventOrDeadline, SilenceWithoutAToolInterruptsAndDrainsTheStoppedTurn) {
  FakeClock clock;
  FakeSession base(clock);
  // These events start to play when the interrupt arrives. The wait reads on through the trailing
  // text to the interrupted end, which gives 1,200,000 ms of silence plus 10 + 20 ms of draining.
  base.on_interrupt({script::text("tail", 10ms), script::interrupted(20ms)});
  base.send_turn("go");
  const auto start = clock.now();
  const WaitOutcome out = next_event_or_deadline(base, clock, kWindows, false, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<WaitTimedOut>(out));
  EXPECT_FALSE(std::get<WaitTimedOut>(out).exit_code.has_value());
  EXPECT_EQ(base.record()->interrupts, 1);
  EXPECT_EQ(base.pending(), 0u);  // the stopped turn's end is not left for the next turn
  EXPECT_EQ(clock.ms_since(start), 1200 * 1000 + 30);
}

TEST(NextEventOrDeadline, InterruptWaitIsBoundedWhenTheBaseNeverEndsTheTurn) {
  FakeClock clock;
  FakeSession base(clock);
  base.send_turn("go");
  const auto start = clock.now();
  const WaitOutcome out = next_event_or_deadline(base, clock, kWindows, false, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<WaitTimedOut>(out));
  // Nothing is scripted to follow the interrupt, so the drain gives up by itself after 5 s on top
  // of the 1200 s window.
  EXPECT_EQ(clock.ms_since(start), (1200 + 5) * 1000);
}

TEST(NextEventOrDeadline, ALiveBaseRunningAToolIsWaitedForPastManyWindows) {
  FakeClock clock;
  FakeSession base(clock);
  // With 300 s windows, six timers fire by 1800 s and find a live base; the result then arrives in
  // the seventh window, before the 3600 s deadline.
  base.then({script::tool_result("built", true, 2000s)});
  base.send_turn("go");
  const WaitOutcome out = next_event_or_deadline(base, clock, kWindows, true, clock.later(3600s));
  ASSERT_TRUE(std::holds_alternative<host::session::SessionEvent>(out));
  EXPECT_TRUE(std::holds_alternative<ev::ToolResult>(std::get<host::session::SessionEvent>(out)));
  EXPECT_EQ(base.record()->interrupts, 0);
}

TEST(NextEventOrDeadline, ABaseThatExitsWhileAToolRunsIsClosed) {
  FakeClock clock;
  FakeSession base(clock);
  base.with_stderr("panic: out of memory");
  // The stream ends at 700 s, inside the third window (600 s to 900 s). The wait must report this
  // as closed, with exit code and stderr text, and not as a timeout.
  base.then({Scripted::ended(700s, 137)});
  base.send_turn("go");
  const WaitOutcome out = next_event_or_deadline(base, clock, kWindows, true, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<WaitClosed>(out));
  EXPECT_EQ(std::get<WaitClosed>(out).exit_code, 137u);
  EXPECT_EQ(std::get<WaitClosed>(out).stderr_tail, "panic: out of memory");
}

TEST(NextEventOrDeadline, AnExitedBaseFoundAtATimerIsClosedNotWaitedFor) {
  FakeClock clock;
  FakeSession base(clock);
  base.with_exit_status(1);  // the process is gone but its stream never closed
  base.send_turn("go");
  const auto start = clock.now();
  const WaitOutcome out = next_event_or_deadline(base, clock, kWindows, true, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<WaitClosed>(out));
  // The first timer, at 300 s, looks at the exit status and ends the wait instead of starting
  // another window.
  EXPECT_EQ(clock.ms_since(start), 300 * 1000);
}

TEST(NextEventOrDeadline, AToolRunningPastTheHardDeadlineTimesOutWithoutAnInterrupt) {
  FakeClock clock;
  FakeSession base(clock);
  base.send_turn("go");
  const auto start = clock.now();
  // The deadline is looked at when a window ends: 300 s and 600 s are still before 700 s, so the
  // timeout comes at 900 s.
  const WaitOutcome out = next_event_or_deadline(base, clock, kWindows, true, clock.later(700s));
  ASSERT_TRUE(std::holds_alternative<WaitTimedOut>(out));
  EXPECT_EQ(clock.ms_since(start), 900 * 1000);  // the window in which the deadline passed ends
  EXPECT_EQ(base.record()->interrupts, 0);
}

TEST(NextEventOrDeadline, AStopRequestEndsTheWaitAsClosed) {
  FakeClock clock;
  FakeSession base(clock);
  base.send_turn("go");
  std::stop_source stop;
  // The stop is already requested when the wait begins, and the session has no events to give, so
  // the token alone must end the wait.
  stop.request_stop();
  const WaitOutcome out = next_event_or_deadline(base, clock, kWindows, false, std::nullopt, stop.get_token());
  EXPECT_TRUE(std::holds_alternative<WaitClosed>(out));
  EXPECT_EQ(base.record()->interrupts, 0);
}

}  // namespace
}  // namespace tolvar::agent::session
