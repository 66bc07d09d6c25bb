/*
 * Checks how a run is wound down: by cancelling it, by interrupting a streamed reply, by resetting
 * run state, and by settling a block once its worker has ended. The first three are plain tests
 * that set fields on an App by hand. The settle tests instead replay engine events through
 * apply_agent_event and then call settle_run_block, because its result depends on what those
 * events left behind. Throughout, the checks cover flags, clocks, tasks and gates together, since
 * a leftover in one would make an idle screen look busy.
 */
#include "tui/app/run_control.hpp"

#include <gtest/gtest.h>

#include "event_fixture.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/run_events.hpp"
#include "tui/app/transcript.hpp"
#include "tui/launch/launch_state.hpp"

namespace tolvar::tui {
namespace {

using test::text_of;
using test_support::read_file;
using test_support::TempDir;

TEST(RunControl, CancellingStopsTheNewestRunningTaskOnlyOnce) {
  TempDir root;
  App app;
  // Cancelling saves the task list under the project root, so the test points it at a temporary
  // directory.
  app.project_root = root.path();
  const Instant now = Instant::clock::now();
  app.tasks.add("first", 1'800'000'000, now);
  app.tasks.add("second", 1'800'000'001, now);
  // Every flag and clock the cancel must clear is set first; otherwise the checks below would pass
  // on an untouched App.
  app.agentic_in_flight = app.awaiting_turn_result = app.tool_running = app.stopping = app.quit_armed = true;
  app.run_started = app.phase_started = app.build_started = now;
  app.chat_queue = {"later"};
  app.queued_messages = {"steer"};

  cancel_run(app, now);
  // One call stops one task: the newest running one, while the older stays Running.
  EXPECT_EQ(app.tasks.tasks[0].status, TaskStatus::Running);
  EXPECT_EQ(app.tasks.tasks[1].status, TaskStatus::Stopped);
  EXPECT_NE(read_file(root.path() / ".tolvar/tasks.json").find("\"stopped\""), std::string::npos);
  EXPECT_FALSE(app.agentic_in_flight || app.awaiting_turn_result || app.tool_running || app.stopping || app.quit_armed);
  EXPECT_FALSE(app.run_started || app.phase_started || app.build_started);
  EXPECT_TRUE(app.chat_queue.empty() && app.queued_messages.empty());
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_TRUE(text_of(app.transcript[0]).starts_with("[cancelled] The current run is stopped"));

  // "second" is already stopped, so this call moves on to "first". It also writes another
  // transcript line, which makes two.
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
  // The flag is raised again over a text that already carries the mark, to show that the suffix is
  // not added twice.
  app.text_streaming = true;
  interrupt_chat_reply(app);
  EXPECT_EQ(text_of(app.transcript.back()), "half an answ [interrupted] reply incomplete");

  push_message(app, ChatRole::Tolvar, "card");
  app.text_streaming = true;
  interrupt_chat_reply(app);
  EXPECT_EQ(text_of(app.transcript.back()), "card");
  // The last entry is not a host text, so it stays unmarked, but the streaming flag is still
  // cleared.
  EXPECT_FALSE(app.text_streaming);

  push_message(app, ChatRole::Host, "not streaming");
  // The flag is down from the call before, so even a host text at the end is left alone.
  interrupt_chat_reply(app);
  EXPECT_EQ(text_of(app.transcript.back()), "not streaming");
}

TEST(RunControl, ResettingLeavesEveryPhasePendingAndNoGate) {
  App app;
  // Each pair is status, then phase number. The reset must bring the three different statuses to 0
  // while keeping the entries, their numbers and their order.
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

// Where a run stands before a block, and what the block sent before its
// worker ended; the worker's end comes after all of it.
struct BlockCase {
  // Becomes part of the generated test name, so it must be unique in the list and hold only
  // characters that GoogleTest accepts there.
  std::string_view name;
  bool delivered_run_before;  // a run of this UI had ended with its record
  std::vector<agent::events::EngineEvent> sent;
  // Expected result of is_pipeline_active after the settle, not while the worker is still going.
  bool active_after;
  UiGate gate_after;
  bool delivered_after;
};

// Events of a single redone phase. There is no RunStarted and no ending record, so whether the run
// counts as delivered has to come from the state before the block.
std::vector<agent::events::EngineEvent> redo_of(agent::state::Phase phase) {
  return {agent::events::PhaseStarted{phase}, agent::events::Log{"[redo] done"},
          agent::events::BlockComplete{std::nullopt, phase}};
}

class SettledBlock : public test::AppTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(SettledBlock, LeavesNothingRunningUnlessTheBlockStoppedAtAGate) {
  using agent::events::EngineEvent;
  using agent::state::Phase;
  const BlockCase& c = GetParam();
  app.phase_progress = initial_phase_list();
  Instant now = test::at_seconds(0);
  if (c.delivered_run_before) {
    app.run_live = app.delivered = true;
    app.run_outcome = agent::state::RunOutcome{};
  }
  app.run_block_working = true;  // as the loop sets it when it starts the block
  // Each event lands one second after the last, so the first arrives at second 1.
  for (const EngineEvent& event : c.sent) apply_agent_event(app, event, now += std::chrono::seconds(1));
  // Even a BlockComplete or an abort among the events does not end the activity; run_block_working
  // holds it up until the settle.
  EXPECT_TRUE(is_pipeline_active(app)) << "the worker has not ended yet";

  settle_run_block(app);
  EXPECT_FALSE(app.run_block_working);
  EXPECT_EQ(is_pipeline_active(app), c.active_after);
  EXPECT_EQ(app.active_gate, c.gate_after);
  EXPECT_EQ(app.delivered, c.delivered_after);
  // A block stopped at a gate is still active, so the idle checks apply only without one. Status 1
  // marks a running phase.
  if (c.gate_after == UiGate::None) {
    EXPECT_FALSE(app.phase_started) << "no phase clock runs on an idle screen";
    for (const PhaseProgress& phase : app.phase_progress) EXPECT_NE(phase.status, 1) << "phase " << int(phase.phase);
  }
}

// The first and last rows start from the same delivered run: after the redo it still counts as
// delivered, after the abort it does not. BlockAtAGate is the one row that stays active.
// BlockWithNoEnding starts a run and completes at Quality without a gate, so it ends idle and
// undelivered.
INSTANTIATE_TEST_SUITE_P(
    RunControl, SettledBlock,
    ::testing::Values(
        BlockCase{"RedoAfterADeliveredRun", true, redo_of(agent::state::Phase::Quality), false, UiGate::None, true},
        BlockCase{"RedoInAFreshUi", false, redo_of(agent::state::Phase::Quality), false, UiGate::None, false},
        BlockCase{"RedoOfBackend", true, redo_of(agent::state::Phase::Backend), false, UiGate::None, true},
        BlockCase{"BlockAtAGate", false,
                  {agent::events::RunStarted{"todo", "a todo app"}, agent::events::PhaseStarted{agent::state::Phase::Docs},
                   agent::events::GateOpened{agent::state::Gate::DocsConfirm, std::nullopt},
                   agent::events::BlockComplete{agent::state::Gate::DocsConfirm, agent::state::Phase::DocsConfirm}},
                  true, UiGate::DocsConfirm, false},
        BlockCase{"BlockWithNoEnding", false,
                  {agent::events::RunStarted{"todo", "a todo app"},
                   agent::events::PhaseStarted{agent::state::Phase::Spec},
                   agent::events::BlockComplete{std::nullopt, agent::state::Phase::Quality}},
                  false, UiGate::None, false},
        BlockCase{"AbortedBlock", true,
                  {agent::events::PhaseStarted{agent::state::Phase::Quality},
                   agent::events::block_aborted_log("quality phase: the quality gate: disk full")},
                  false, UiGate::None, false}),
    [](const auto& info) { return std::string(info.param.name); });

class SettledTask : public test::AppTest {};

TEST_F(SettledTask, ABlockWithNoEndingRecordStopsItsTaskWithoutCallingItDone) {
  app.phase_progress = initial_phase_list();
  app.run_block_working = true;
  apply_agent_event(app, agent::events::RunStarted{"todo", "a todo app"}, test::at_seconds(1));
  ASSERT_EQ(app.tasks.tasks.size(), 1u);
  ASSERT_EQ(app.tasks.tasks[0].status, TaskStatus::Running);
  // Only RunStarted was applied: no block end and no ending record. The settle therefore has to
  // close the task itself, and it chooses Stopped because nothing said the work was done.
  settle_run_block(app);
  EXPECT_EQ(app.tasks.tasks[0].status, TaskStatus::Stopped);
  EXPECT_FALSE(app.run_live);
}

}  // namespace
}  // namespace tolvar::tui
