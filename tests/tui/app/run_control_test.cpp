#include "tui/app/run_control.hpp"

#include <gtest/gtest.h>

#include "event_fixture.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

using test::text_of;
using test_support::read_file;
using test_support::TempDir;

TEST(RunControl, CancellingStopsTheNewestRunningTaskOnlyOnce) {
  TempDir root;
  App app;
  app.project_root = root.path();
  const Instant now = Instant::clock::now();
  app.tasks.add("first", 1'800'000'000, now);
  app.tasks.add("second", 1'800'000'001, now);
  app.agentic_in_flight = app.awaiting_turn_result = app.tool_running = app.stopping = app.quit_armed = true;
  app.run_started = app.phase_started = app.build_started = now;
  app.chat_queue = {"later"};
  app.queued_messages = {"steer"};

  cancel_run(app, now);
  EXPECT_EQ(app.tasks.tasks[0].status, TaskStatus::Running);
  EXPECT_EQ(app.tasks.tasks[1].status, TaskStatus::Stopped);
  EXPECT_NE(read_file(root.path() / ".tolvar/tasks.json").find("\"stopped\""), std::string::npos);
  EXPECT_FALSE(app.agentic_in_flight || app.awaiting_turn_result || app.tool_running || app.stopping || app.quit_armed);
  EXPECT_FALSE(app.run_started || app.phase_started || app.build_started);
  EXPECT_TRUE(app.chat_queue.empty() && app.queued_messages.empty());
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_TRUE(text_of(app.transcript[0]).starts_with("[cancelled] The current run is stopped"));

  cancel_run(app, now);
  EXPECT_EQ(app.tasks.tasks[0].status, TaskStatus::Stopped);
  EXPECT_EQ(app.transcript.size(), 2u);
}

TEST(RunControl, AnInterruptedReplyIsMarkedOnceAndOnlyOnAHostText) {
  App app;
  push_message(app, ChatRole::Host, "half an answ");
  app.text_streaming = true;
  interrupt_chat_reply(app);
  EXPECT_EQ(text_of(app.transcript.back()), "half an answ [interrupted] reply incomplete");
  EXPECT_FALSE(app.text_streaming);
  app.text_streaming = true;
  interrupt_chat_reply(app);
  EXPECT_EQ(text_of(app.transcript.back()), "half an answ [interrupted] reply incomplete");

  push_message(app, ChatRole::Tolvar, "card");
  app.text_streaming = true;
  interrupt_chat_reply(app);
  EXPECT_EQ(text_of(app.transcript.back()), "card");
  EXPECT_FALSE(app.text_streaming);

  push_message(app, ChatRole::Host, "not streaming");
  interrupt_chat_reply(app);
  EXPECT_EQ(text_of(app.transcript.back()), "not streaming");
}

TEST(RunControl, ResettingLeavesEveryPhasePendingAndNoGate) {
  App app;
  app.phase_progress = {{2, 0}, {1, 1}, {0, 2}};
  app.delivered = app.run_live = true;
  app.active_gate = UiGate::DocsConfirm;
  app.gate_choice = agent::state::GateChoice::standard(agent::state::Gate::DocsConfirm);
  app.pending_steer = "x";
  app.plan_rows.push_back(PlanRow{.id = "s0", .title = "t", .status = "active", .seat = ""});
  reset_run_state(app, Instant::clock::now());
  for (const PhaseProgress& phase : app.phase_progress) EXPECT_EQ(phase.status, 0);
  EXPECT_EQ(app.phase_progress.size(), 3u);
  EXPECT_EQ(app.phase_progress[2].phase, 2);
  EXPECT_FALSE(app.delivered || app.run_live || app.gate_choice || app.pending_steer);
  EXPECT_EQ(app.active_gate, UiGate::None);
  EXPECT_TRUE(app.plan_rows.empty());
}

}  // namespace
}  // namespace tolvar::tui
