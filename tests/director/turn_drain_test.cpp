/*
 * Exercises interrupt_and_drain against a scripted session on a fake clock, so the waits are
 * measured without real delay. The tests script what follows the interrupt and check the result:
 * true once the interrupted turn's end is reached, false when the wait runs out or the stream
 * ends.
 */
#include "agent/session/turn_drain.hpp"

#include <gtest/gtest.h>

#include "support/fake_session.hpp"

namespace tolvar::agent::session {
namespace {

using namespace std::chrono_literals;
using test_support::FakeClock;
using test_support::FakeSession;
namespace script = test_support::script;

TEST(TurnDrain, DropsTheInterruptedTurnUpToItsEndSoTheNextTurnReadsOnlyItsOwnEvents) {
  FakeClock clock;
  FakeSession base(clock);
  base.then({script::text("half an answer", 1s)})
      .on_interrupt({script::text("late tail", 100ms), script::interrupted(200ms)})
      .then({script::text("fresh"), script::done()});
  base.send_turn("first");
  ASSERT_TRUE(base.next_event(platform::Deadline::at(clock.later(2s)), {}).has_value());

  EXPECT_TRUE(interrupt_and_drain(base, clock));
  EXPECT_EQ(base.record()->interrupts, 1);
  // Nothing left pending shows that both the late text and the interrupted marker were consumed.
  EXPECT_EQ(base.pending(), 0u);

  base.send_turn("second");
  auto first = base.next_event(platform::Deadline::at(clock.later(1s)), {});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<host::session::event::Text>(*first).text, "fresh");
}

TEST(TurnDrain, GivesUpAfterTheSettleBoundWhenTheBaseNeverEndsTheTurn) {
  FakeClock clock;
  FakeSession base(clock);
  base.fail_interrupts(1);
  // No event is scripted, so only the drain's own limit can end the wait.
  const auto start = clock.now();
  EXPECT_FALSE(interrupt_and_drain(base, clock));
  EXPECT_EQ(clock.ms_since(start), 5000);
}

TEST(TurnDrain, StopsAtAnEndedStream) {
  FakeClock clock;
  FakeSession base(clock);
  base.on_interrupt({test_support::Scripted::ended(10ms, 137)});
  EXPECT_FALSE(interrupt_and_drain(base, clock));
  EXPECT_TRUE(base.events_finished());
  EXPECT_EQ(base.exit_status(), 137u);
}

}  // namespace
}  // namespace tolvar::agent::session
