/*
 * Drives the redraw policy through simulated loop cycles and checks when it asks for a frame and
 * when that frame must repaint the whole screen. A cycle asks before_wait for a decision and, if
 * it draws, reports the time through drawn; later decisions build on that state, so the order of
 * the calls matters. Times are passed in as offsets from one start instant, so no test has to
 * sleep.
 */
#include "tui/loop/redraw_policy.hpp"

#include <gtest/gtest.h>


namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
using Clock = RedrawPolicy::Clock;

// The expected values fit the row count plus two, held between 3 and 8: 5 rows give 7, 6 give 8,
// and 0 is raised to 3.
TEST(RedrawPolicy, TheComposerIsThreeToEightRowsHigh) {
  EXPECT_EQ(composer_height(0), 3);
  EXPECT_EQ(composer_height(1), 3);
  EXPECT_EQ(composer_height(5), 7);
  EXPECT_EQ(composer_height(6), 8);
  EXPECT_EQ(composer_height(40), 8);
}

TEST(RedrawPolicy, TheFirstCycleDrawsAtOnceWithoutErasing) {
  const auto start = Clock::now();
  RedrawPolicy policy(start, false);
  App app;
  const auto decision = policy.before_wait(app, false, 0, start);
  EXPECT_TRUE(decision.draw);
  EXPECT_FALSE(decision.full_repaint);
  policy.drawn(start);
  EXPECT_FALSE(policy.before_wait(app, false, 0, start + 1ms).draw);
}

TEST(RedrawPolicy, BackgroundFramesArePacedToSixteenMilliseconds) {
  const auto start = Clock::now();
  RedrawPolicy policy(start, false);
  App app;
  policy.before_wait(app, false, 0, start);
  policy.drawn(start);
  policy.mark_frame_pending();
  // The 16 ms count from the last reported draw, not from the moment the frame was marked.
  EXPECT_EQ(policy.frame_due(), start + 16ms);
  EXPECT_FALSE(policy.before_wait(app, false, 0, start + 10ms).draw);
  EXPECT_TRUE(policy.before_wait(app, false, 0, start + 16ms).draw);
  policy.drawn(start + 16ms);
  EXPECT_EQ(policy.frame_due(), std::nullopt);
  policy.mark_dirty();  // the user's input is not paced
  EXPECT_TRUE(policy.before_wait(app, false, 0, start + 17ms).draw);
}

TEST(RedrawPolicy, TheMomentsThatAskForOneFullRepaint) {
  const auto start = Clock::now();
  RedrawPolicy policy(start, false);
  App app;
  auto cycle = [&](bool live, std::uint16_t rows, Clock::time_point now) {
    const auto decision = policy.before_wait(app, live, rows, now);
    if (decision.draw) policy.drawn(now);
    return decision;
  };
  auto t = start;
  // Uses up the first draw, so the checks below see only their own cause.
  cycle(false, 0, t);

  // Somebody asked for it, once.
  app.terminal_contaminated = true;
  EXPECT_TRUE(cycle(false, 0, t += 1ms).full_repaint);
  // before_wait takes the request and clears it, so the next cycle finds none.
  EXPECT_FALSE(app.terminal_contaminated);
  EXPECT_FALSE(cycle(false, 0, t += 1ms).full_repaint);

  // A run ends: one repaint at the edge.
  cycle(true, 0, t += 1ms);
  EXPECT_FALSE(cycle(true, 0, t += 1ms).full_repaint);
  EXPECT_TRUE(cycle(false, 0, t += 1ms).full_repaint);
  EXPECT_FALSE(cycle(false, 0, t += 1ms).full_repaint);

  // The composer grows from 5 to 6 rows (7 to 8 high), then to 7 rows (still 8).
  cycle(false, 5, t += 1ms);
  EXPECT_TRUE(cycle(false, 6, t += 1ms).full_repaint);
  EXPECT_FALSE(cycle(false, 7, t += 1ms).full_repaint);

  // Every frame within 300 ms of a resize.
  policy.note_resize(t);
  // Gives an otherwise idle cycle a reason to draw. The three checks fall 100, 250 and 350 ms
  // after the resize, so the last is outside the window.
  policy.mark_dirty();
  EXPECT_TRUE(cycle(false, 7, t += 100ms).full_repaint);
  policy.mark_dirty();
  EXPECT_TRUE(cycle(false, 7, t += 150ms).full_repaint);
  policy.mark_dirty();
  EXPECT_FALSE(cycle(false, 7, t += 100ms).full_repaint);
}

TEST(RedrawPolicy, TheTerminalsAnswerOverridesTheIdentity) {
  RedrawPolicy policy(Clock::now(), false);
  policy.confirm_sync_output(true);
  EXPECT_TRUE(policy.sync_output());
  EXPECT_TRUE(policy.sync_confirmed());
  policy.confirm_sync_output(false);
  EXPECT_FALSE(policy.sync_output());
}

}  // namespace
}  // namespace tolvar::tui
