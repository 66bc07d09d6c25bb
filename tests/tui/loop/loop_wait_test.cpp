/*
 * Checks the pieces the loop sleeps and chooses with: picking a ready source, waiting until a wake
 * or a deadline, the inbox other threads send to, and signals turned into a readable descriptor.
 * Timing checks compare against generous bounds, so a slow machine does not fail them.
 */
#include "tui/loop/loop_wait.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/eventually.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LoopWait, PickReadyGoesAroundFromTheStart) {
  const std::array<bool, 5> ready{true, false, false, true, false};
  EXPECT_EQ(pick_ready(ready, 0), 0u);
  // The search goes upwards and wraps: from 1 the next ready one is 3, and from 4 it goes round to
  // 0.
  EXPECT_EQ(pick_ready(ready, 1), 3u);
  EXPECT_EQ(pick_ready(ready, 4), 0u);
  const std::array<bool, 3> none{};
  EXPECT_EQ(pick_ready(none, 2), std::nullopt);
}

TEST(LoopWait, EverySourceIsPickedFromRandomStarts) {
  const std::array<bool, 8> all{true, true, true, true, true, true, true, true};
  SourceDice dice;
  std::array<int, 8> picked{};
  // All eight are ready, so the pick has a value and equals the rolled start.
  for (int i = 0; i < 2000; ++i) ++picked[*pick_ready(all, dice.roll(all.size()))];
  for (int count : picked) EXPECT_GT(count, 0);
}

TEST(LoopWait, ASendFromAnotherThreadWakesTheWaitAndTheItemIsThere) {
  auto waker = std::make_shared<const platform::WakeFd>();
  Inbox<int> inbox(waker);
  std::jthread sender([s = inbox.sender()] {
    std::this_thread::sleep_for(20ms);
    s.send(42);
  });
  const auto started = Clock::now();
  // The wait's own deadline is well past the bound: only the wake ends it in time.
  while (!inbox.has_items()) wait_for_wake(*waker, -1, Clock::now() + 2 * test_support::kEventWait);
  // A wait that slept to its own deadline would take twice this bound, so passing it proves the
  // wake worked.
  EXPECT_LT(Clock::now() - started, test_support::kEventWait);
  EXPECT_EQ(inbox.try_take(), 42);
  EXPECT_EQ(inbox.try_take(), std::nullopt);
}

TEST(LoopWait, TheWaitEndsAtItsDeadlineWhenNothingComes) {
  platform::WakeFd waker;
  const auto until = Clock::now() + 30ms;
  wait_for_wake(waker, -1, until);
  EXPECT_GE(Clock::now(), until);
}

TEST(LoopWait, AnEndingSignalBecomesAReadableSourceInsteadOfEndingTheProcess) {
  CloseSignals signals;
  platform::WakeFd waker;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // Checked before every raise, so the close taken below belongs to this signal and not to the
    // one before.
    EXPECT_FALSE(signals.take());
    ASSERT_EQ(::raise(signal_number), 0);
    // The waker stays silent, so the signal descriptor is what ends this wait; its deadline merely
    // stops a hang.
    wait_for_wake(waker, signals.fd(), Clock::now() + 10s);
    EXPECT_TRUE(signals.take());
    EXPECT_FALSE(signals.take());
  }
}

}  // namespace
}  // namespace tolvar::tui
