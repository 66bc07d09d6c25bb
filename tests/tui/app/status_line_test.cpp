/*
 * Checks the text of the app's title row and the helpers around it: elapsed times, the thinking
 * line, the bell, the task register and the seat read from a title. Tests set fields on the
 * fixture's app, call a function with an instant made by at_seconds, and compare the fields it
 * wrote, so the results don't depend on a real clock. Many make several calls on one app, where
 * the state left by one step carries into the next.
 */
#include "tui/app/status_line.hpp"

#include <gtest/gtest.h>

#include "event_fixture.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

using test::at_seconds;

// Numbers the phases by position from 0, so {2, 1, 0} becomes {2, 0}, {1, 1}, {0, 2}. A test that
// needs phases out of order has to write the pairs itself.
std::vector<PhaseProgress> progress(std::initializer_list<std::uint8_t> statuses) {
  std::vector<PhaseProgress> out;
  std::uint8_t phase = 0;
  for (const std::uint8_t status : statuses) out.push_back(PhaseProgress{status, phase++});
  return out;
}

class StatusLine : public test::AppTest {};

TEST_F(StatusLine, ProgressPartOnlyOnceSomethingRunsOrIsDone) {
  struct Case {
    std::vector<PhaseProgress> phases;
    std::string expected;
  };
  // An empty list and a list of zeros both hide the progress part. The total is the length of the
  // list, so {2, 7, 0} ends in 1/3.
  const Case cases[] = {
      {{}, "● claude-code"},
      {progress({0, 0, 0, 0, 0, 0, 0, 0, 0}), "● claude-code"},
      {progress({2, 0, 0, 0, 0, 0, 0, 0, 0}), "● claude-code · ●○○○○○○○○ 1/9"},
      // An unknown status is drawn as done but not counted.
      {progress({2, 7, 0}), "● claude-code · ●●○ 1/3"},
  };
  app.worker_label = "claude-code";
  for (const Case& c : cases) {
    app.phase_progress = c.phases;
    pipeline_status_line(app, at_seconds(0));
    EXPECT_EQ(app.status_line, c.expected);
  }
}

TEST_F(StatusLine, WholeLineDuringARun) {
  app.worker_label = "claude-code";
  // Each pair is {status, phase}. Phase 2 stands last on purpose: the glyphs follow list order, so
  // the running {1, 3} is drawn third, and "spec" is the name of phase 3.
  app.phase_progress = {{2, 0}, {2, 1}, {1, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 2}};
  app.tick = 1;  // running frame ◐, spinner ⠙
  app.user_config.design_system = "aurora";
  app.phase_started = at_seconds(0);
  // The run starts at -695, so at 65 it has lasted 760 seconds, shown as 12:40, while the phase
  // has lasted 65, shown as 1:05.
  app.run_started = at_seconds(65 - 760);
  pipeline_status_line(app, at_seconds(65));
  EXPECT_EQ(app.status_line, "● claude-code · ●●◐○○○○○○ 2/9 ⠙ spec 1:05 · [design] aurora · [time] 12:40");

  app.tick = 12;  // frame (12 / 2) % 4 = 2, spinner 12 % 10 = 2
  pipeline_status_line(app, at_seconds(65));
  EXPECT_EQ(app.status_line, "● claude-code · ●●◑○○○○○○ 2/9 ⠹ spec 1:05 · [design] aurora · [time] 12:40");
}

TEST_F(StatusLine, StillGlyphsWithAnimationsOff) {
  app.worker_label = "codex";
  app.animations_enabled = false;
  app.phase_progress = progress({2, 1, 0});
  // The tick must not matter here: the running phase is drawn with the same ○ as a pending one,
  // and ⋯ takes the spinner's place. No phase start is set, so "docs" carries no time.
  for (const std::uint8_t tick : {0, 3, 200}) {
    app.tick = tick;
    pipeline_status_line(app, at_seconds(0));
    EXPECT_EQ(app.status_line, "● codex · ●○○ 1/3 ⋯ docs");
  }
}

TEST_F(StatusLine, GateDeliveredAndAbortedParts) {
  app.worker_label = "w";
  app.run_started = at_seconds(0);

  app.active_gate = UiGate::DocsConfirm;
  pipeline_status_line(app, at_seconds(30));
  EXPECT_EQ(app.status_line, "● w · [gate] docs_confirm");

  app.active_gate = UiGate::None;
  app.aborted = true;
  pipeline_status_line(app, at_seconds(30));
  EXPECT_EQ(app.status_line, "● w · [aborted] this round was aborted · [time] 30s");

  // The title row says what the ending record says: delivered only over a passed gate.
  app.aborted = false;
  app.delivered = true;
  agent::state::RunOutcome ending;
  ending.verdict = agent::state::RunVerdict::Passed;
  ending.gate_ran = ending.reached_delivery = ending.delivered = true;
  app.run_outcome = ending;
  pipeline_status_line(app, at_seconds(30));
  EXPECT_EQ(app.status_line, "● w · [ok] delivered");

  // app.delivered and the flags in the ending stay true, so it is the verdict that turns the line
  // into a failure.
  ending.verdict = agent::state::RunVerdict::NotPassed;
  ending.score = "81";
  app.run_outcome = ending;
  pipeline_status_line(app, at_seconds(30));
  EXPECT_EQ(app.status_line, "● w · [fail] gate not passed 81/100");
}

// Stopped at a gate with a phase still marked running (the clarify gate
// opens inside research): the title names the gate and spins nothing.
TEST_F(StatusLine, NothingSpinsAtAGate) {
  app.worker_label = "w";
  app.phase_progress = progress({1, 0, 0});
  app.phase_started = at_seconds(0);
  for (const UiGate gate : {UiGate::Clarify, UiGate::DocsConfirm, UiGate::PreviewConfirm}) {
    app.active_gate = gate;
    for (const std::uint8_t tick : {0, 1, 7}) {
      app.tick = tick;
      pipeline_status_line(app, at_seconds(40));
      EXPECT_EQ(app.status_line.find("research"), std::string::npos) << app.status_line;
      EXPECT_NE(app.status_line.find("[gate] "), std::string::npos) << app.status_line;
    }
  }
  // Clearing the gate brings the running phase back with its full 40 seconds: the gate hides the
  // phase but leaves its state and start alone.
  app.active_gate = UiGate::None;
  pipeline_status_line(app, at_seconds(40));
  EXPECT_NE(app.status_line.find("research 40s"), std::string::npos) << app.status_line;
}

// Fractions are cut, not rounded (59.9 gives 59s), and a start later than now counts as zero.
TEST(ElapsedText, MinutesNeverFoldIntoHours) {
  const std::pair<double, std::string> cases[] = {
      {0, "0s"}, {59.9, "59s"}, {60, "1:00"}, {65, "1:05"}, {3599, "59:59"}, {3600, "60:00"}, {-5, "0s"},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(elapsed_text(at_seconds(0), at_seconds(seconds)), expected);
}

// "hi" takes index 0, so the thinking line is entry 1. The second call adds no entry and keeps the
// first start time, so the wait is measured from the first call.
TEST_F(StatusLine, ThinkingLineOpensOnce) {
  push_message(app, ChatRole::You, "hi");
  begin_thinking_line(app, at_seconds(1));
  begin_thinking_line(app, at_seconds(2));
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(test::text_of(app.transcript.back()), "[thinking] thinking…");
  EXPECT_EQ(app.transcript.back().role, ChatRole::System);
  EXPECT_TRUE(app.transcript.back().collapsed);
  EXPECT_TRUE(app.thinking_active);
  EXPECT_EQ(app.thinking_entry, 1u);
  EXPECT_EQ(app.thinking_since, at_seconds(1));
}

TEST_F(StatusLine, BellOnlyAfterFiveWholeSeconds) {
  struct Case {
    std::optional<Instant> since;
    bool enabled;
    double now;
    bool rings;
  };
  // The limit is inclusive: 5.0 rings, 4.9 does not. A missing start stays silent however late it
  // is, and so does a start that lies after now.
  const Case cases[] = {
      {at_seconds(0), true, 4.9, false}, {at_seconds(0), true, 5.0, true}, {at_seconds(0), false, 60, false},
      {std::nullopt, true, 60, false},   {at_seconds(10), true, 0, false},
  };
  for (const Case& c : cases) {
    app.bell_enabled = c.enabled;
    app.bell_pending = false;
    app.bell_count = 0;
    maybe_ring_bell(app, c.since, at_seconds(c.now));
    EXPECT_EQ(app.bell_pending, c.rings) << c.now;
    EXPECT_EQ(app.bell_count, c.rings ? 1u : 0u) << c.now;
  }
  // The last case left the bell enabled and six seconds is long enough to ring, so a plain
  // increment would wrap the count to 0.
  app.bell_count = UINT64_MAX;
  maybe_ring_bell(app, at_seconds(0), at_seconds(6));
  EXPECT_EQ(app.bell_count, UINT64_MAX);
}

TEST_F(StatusLine, TaskLabelIsTheFirstNonBlankLineCut) {
  const std::string sixty(60, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"\n   \n   Build a shop   \r\nand more", "Build a shop"},
      {sixty + "y", sixty + "…"},
      {sixty, sixty},
      {"  \n ", ""},
  };
  for (const auto& [text, label] : cases) {
    // Each case needs an empty register, because a task still running from the case before would
    // be reused instead of a new one being added.
    app.tasks = {};
    track_task(app, text, 1700000000, at_seconds(0));
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks[0].requirement, label);
  }
}

TEST_F(StatusLine, NewTaskIsNumberedStampedAndSaved) {
  // seq holds the last number given out, so the next id is t5.
  app.tasks.seq = 4;
  track_task(app, "Build a shop", 1700000000, at_seconds(3));
  ASSERT_EQ(app.tasks.tasks.size(), 1u);
  const Task& task = app.tasks.tasks[0];
  EXPECT_EQ(task.id, "t5");
  EXPECT_EQ(task.status, TaskStatus::Running);
  EXPECT_EQ(task.started_at_unix, 1700000000u);
  EXPECT_EQ(task.started, at_seconds(3));
  const std::string saved = test_support::read_file(root() / ".tolvar" / "tasks.json");
  EXPECT_NE(saved.find("\"t5\""), std::string::npos);
  EXPECT_NE(saved.find("Build a shop"), std::string::npos);
}

TEST_F(StatusLine, RunningTaskTakesALabelOnlyWhenItHasNone) {
  app.tasks.add("", 1, at_seconds(0));
  track_task(app, "Build a shop", 2, at_seconds(1));
  ASSERT_EQ(app.tasks.tasks.size(), 1u);
  EXPECT_EQ(app.tasks.tasks[0].requirement, "Build a shop");
  EXPECT_TRUE(std::filesystem::exists(root() / ".tolvar" / "tasks.json"));

  // With the file removed, its absence after the next call shows that no save took place.
  std::filesystem::remove(root() / ".tolvar" / "tasks.json");
  track_task(app, "Something else", 3, at_seconds(2));
  ASSERT_EQ(app.tasks.tasks.size(), 1u);
  EXPECT_EQ(app.tasks.tasks[0].requirement, "Build a shop");
  EXPECT_FALSE(std::filesystem::exists(root() / ".tolvar" / "tasks.json"));  // nothing changed, nothing saved
}

TEST_F(StatusLine, RegisterDropsTheOldestFinishedTask) {
  // Fills the register with twelve finished tasks, "old 0" to "old 11". The new one would be the
  // thirteenth, so "old 0" is dropped and the size stays at twelve.
  for (int i = 0; i < 12; ++i) app.tasks.add("old " + std::to_string(i), 1, at_seconds(0)).status = TaskStatus::Done;
  track_task(app, "new", 2, at_seconds(1));
  ASSERT_EQ(app.tasks.tasks.size(), 12u);
  EXPECT_EQ(app.tasks.tasks.front().requirement, "old 1");
  EXPECT_EQ(app.tasks.tasks.back().requirement, "new");
}

TEST(SeatFromTitle, CanonicalSeatInTheClosingParentheses) {
  // Short names and other spellings map to one seat name, whatever their case, and a space after
  // the closing parenthesis is allowed. Empty, unknown, unclosed, nested or leading parentheses
  // give an empty seat.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"s1 · Design the schema (architect)", "architect"},
      {"Write tests (qa) ", "qa-engineer"},
      {"Ship it (Tech Lead)", "architect"},
      {"Build the API (be)", "backend-engineer"},
      {"Nothing ()", ""},
      {"Wizardry (wizard)", ""},
      {"No parentheses", ""},
      {"Unclosed (pm", ""},
      {"(pm) before the title", ""},
      {"Nested (x (devops))", ""},
  };
  for (const auto& [title, seat] : cases) EXPECT_EQ(seat_from_title(title), seat) << title;
}

}  // namespace
}  // namespace tolvar::tui
