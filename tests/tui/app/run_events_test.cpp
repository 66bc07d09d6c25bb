/*
 * Feeds engine events to apply_agent_event one at a time and checks the resulting app state,
 * transcript wording, status line and saved task file. Most tests begin with start_run, which lays
 * out nine pending phases and starts a run at second zero; later events carry explicit times, so
 * elapsed values and the bell can be worked out by hand. Gate tests vary the trust mode, queued
 * messages and run_live, which together decide whether a gate is steered, approved or shown. The
 * last test calls the failure hint lookup directly.
 */
#include "tui/app/run_events.hpp"

#include <gtest/gtest.h>

#include "event_fixture.hpp"
#include "i18n/catalog.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

namespace events = agent::events;
using agent::state::Gate;
using agent::state::GateChoice;
using agent::state::Phase;
using agent::state::TrustMode;
using test::at_seconds;
using test::text_of;

// Placed in the status line before an event. If it is still there afterwards, the event did not
// rebuild the line.
constexpr std::string_view kStatusSentinel = "unchanged";

class RunEvents : public test::AppTest {
 protected:
  // The label fixes the start of each status line, and the enabled bell lets bell_pending be
  // tested. Guarded mode makes gates wait for the user, so a test of another mode must replace the
  // override.
  RunEvents() {
    app.worker_label = "w";
    app.bell_enabled = true;
    app.trust_override = TrustMode::Guarded;
  }

  // The time is in seconds on the test clock. The default of 100 suits tests that do not look at
  // elapsed time.
  void apply(events::EngineEvent event, double now = 100) { apply_agent_event(app, std::move(event), at_seconds(now)); }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ChatMessage& entry : app.transcript) out.push_back(tool_badge(entry));
    return out;
  }

  // Reads the file from disk, so a check on it proves that the task change was saved and not only
  // made in memory.
  std::string saved_tasks() const { return test_support::read_file(root() / ".tolvar" / "tasks.json"); }

  // Puts phases 0 to 8 in the strip with status 0, so an index into phase_progress equals the
  // phase number. The requirement has two lines on purpose, to tell the places that shorten it
  // from those that keep it whole.
  void start_run() {
    app.phase_progress.clear();
    for (std::uint8_t phase = 0; phase < 9; ++phase) app.phase_progress.push_back({0, phase});
    apply(events::RunStarted{"shop", "Build a shop\nwith a cart"}, 0);
  }
};

TEST_F(RunEvents, RunStartBeginsALiveRunWithATask) {
  // Left over from an earlier block; the new run has to clear it.
  app.aborted = true;
  start_run();
  EXPECT_EQ(app.slug, "shop");
  EXPECT_EQ(app.requirement, "Build a shop\nwith a cart");
  EXPECT_TRUE(app.run_live);
  EXPECT_FALSE(app.aborted);
  EXPECT_EQ(app.run_started, at_seconds(0));
  ASSERT_EQ(app.tasks.tasks.size(), 1u);
  // The task keeps only the first line of the requirement, while app.requirement and the
  // transcript keep both.
  EXPECT_EQ(app.tasks.tasks[0].requirement, "Build a shop");
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.transcript[0].role, ChatRole::Tolvar);
  EXPECT_EQ(text_of(app.transcript[0]),
            "Pipeline started: Build a shop\nwith a cart\nDelivering in 7 phases with 3 gates.");
  EXPECT_EQ(app.status_line, "● w · [time] 0s");
}

TEST_F(RunEvents, PhaseStartResetsTheClocksAndAsksForACheckpoint) {
  start_run();
  // Marks from an earlier phase or run, all of which the phase start must clear.
  app.delivered = app.aborted = app.tool_running = app.review_round_open = true;
  app.transient_notice = "waiting";
  apply(events::PhaseStarted{Phase::Spec}, 10);
  // Index 3 is the spec phase, and status 1 shows as the half-filled circle, fourth in the strip
  // below.
  EXPECT_EQ(app.phase_progress[3].status, 1);
  EXPECT_EQ(app.phase_started, at_seconds(10));
  EXPECT_EQ(app.last_activity, at_seconds(10));
  EXPECT_FALSE(app.delivered || app.aborted || app.tool_running || app.review_round_open);
  EXPECT_FALSE(app.transient_notice);
  EXPECT_EQ(app.pending_checkpoints, std::vector<std::string>{"phase start: spec"});
  EXPECT_EQ(text_of(app.transcript.back()), "> phase spec starting…");
  // The phase clock starts at second 10 and reads 0s, while the run clock counts from second 0 and
  // reads 10s. A running phase does not count as finished, hence 0/9.
  EXPECT_EQ(app.status_line, "● w · ○○○◐○○○○○ 0/9 ⠋ spec 0s · [time] 10s");

  // A phase missing from the strip still starts: clocks, checkpoint and line.
  app.phase_progress.clear();
  apply(events::PhaseStarted{Phase::Backend}, 20);
  EXPECT_EQ(app.phase_started, at_seconds(20));
  EXPECT_EQ(app.pending_checkpoints.back(), "phase start: backend");
  EXPECT_EQ(text_of(app.transcript.back()), "> phase backend starting…");
}

TEST_F(RunEvents, StatusLineFollowsTheRunningPhase) {
  start_run();
  // With animations off the line shows a fixed "⋯" in place of the spinner frame.
  app.animations_enabled = false;
  apply(events::PhaseCompleted{Phase::Research}, 5);
  apply(events::PhaseStarted{Phase::Docs}, 5);
  // The note is there to rebuild the line at second 70: docs began at 5, so 65 seconds read 1:05,
  // and the run began at 0, so 70 read 1:10.
  apply(events::Log{"note"}, 70);
  EXPECT_EQ(app.status_line, "● w · ●○○○○○○○○ 1/9 ⋯ docs 1:05 · [time] 1:10");
  // Entry 0 is the run's opening message, so the completed phase is entry 1.
  EXPECT_EQ(text_of(app.transcript[1]), "[ok] research");
}

TEST_F(RunEvents, ArtifactLineNamesTheFile) {
  const std::pair<std::string, std::string> cases[] = {
      {"output/shop-prd.md", "  · [docs] wrote shop-prd.md"},
      {"/abs/dir/", "  · [docs] wrote dir"},
      {"", "  · [docs] wrote <artifact>"},
      {"output/..", "  · [docs] wrote <artifact>"},
      {"output/\xff.md", "  · [docs] wrote <artifact>"},
  };
  // The name is the last part of the path, and a trailing slash is ignored. An empty path, a final
  // ".." and a name that is not valid UTF-8 all give the placeholder, so no broken bytes reach the
  // transcript.
  for (const auto& [path, line] : cases) {
    apply(events::ArtifactWritten{path, 0, Phase::Docs});
    EXPECT_EQ(text_of(app.transcript.back()), line) << path;
  }
}

TEST_F(RunEvents, GateWithQueuedLinesHandsThemToTheLoop) {
  start_run();
  app.queued_messages = {"use red", "and a logo"};
  app.status_line = kStatusSentinel;
  const std::size_t before = app.transcript.size();
  apply(events::GateOpened{Gate::DocsConfirm, GateChoice::standard(Gate::DocsConfirm)});
  // The queued lines are joined with a newline into one steer, and the queue is emptied so they
  // are not sent twice.
  EXPECT_EQ(app.pending_steer, "use red\nand a logo");
  EXPECT_TRUE(app.queued_messages.empty());
  ASSERT_EQ(app.transcript.size(), before + 1);
  EXPECT_EQ(text_of(app.transcript.back()),
            "[steer] Applying your queued message — redoing the current phase with it…");
  // The steer takes the place of the usual gate handling: one transcript line, no chooser, no
  // approval and an untouched status line. Only active_gate still records where the run stopped.
  EXPECT_FALSE(app.gate_choice);
  EXPECT_EQ(app.auto_approved_gate, UiGate::None);
  EXPECT_EQ(app.status_line, kStatusSentinel);
  EXPECT_EQ(app.active_gate, UiGate::DocsConfirm);
}

TEST_F(RunEvents, AutoTierApprovesTheGateOfALiveRun) {
  app.trust_override.reset();  // no setting anywhere: the project default approves gates
  start_run();
  app.status_line = kStatusSentinel;
  apply(events::GateOpened{Gate::PreviewConfirm, GateChoice::standard(Gate::PreviewConfirm)}, 30);
  EXPECT_EQ(app.auto_approved_gate, UiGate::PreviewConfirm);
  EXPECT_EQ(text_of(app.transcript.back()),
            "[auto] Autonomous mode: auto-approved checkpoint `preview_confirm`, continuing…  (type /manual to review "
            "each step)");
  EXPECT_FALSE(app.gate_choice);
  // Nobody has to act on an approved gate, so no bell is due, although 30 seconds have passed.
  EXPECT_FALSE(app.bell_pending);
  EXPECT_EQ(app.status_line, kStatusSentinel);
  // Index 5 is the preview gate's own entry in the strip; approval marks it finished with status
  // 2.
  EXPECT_EQ(app.phase_progress[5].status, 2);
  EXPECT_FALSE(app.run_started);
}

TEST_F(RunEvents, AutoTierWithoutALiveRunShowsTheCard) {
  app.trust_override = TrustMode::Auto;
  // Auto mode alone is not enough: run_live is false here because no run was started, so the gate
  // falls back to the card.
  apply(events::GateOpened{Gate::DocsConfirm, std::nullopt});
  EXPECT_EQ(app.auto_approved_gate, UiGate::None);
  ASSERT_FALSE(app.transcript.empty());
  EXPECT_EQ(app.transcript.back().role, ChatRole::Gate);
}

TEST_F(RunEvents, GuardedGateShowsTheCardAndArmsTheChooser) {
  start_run();
  // Later than the gate's own time of 5, so a bell timed from the phase start could not have five
  // seconds behind it.
  app.phase_started = at_seconds(50);
  // A leftover cursor position; arming the chooser must put it back on the first option.
  app.gate_choice_cursor = 2;
  apply(events::GateOpened{Gate::DocsConfirm, GateChoice::standard(Gate::DocsConfirm)}, 5);
  EXPECT_EQ(app.active_gate, UiGate::DocsConfirm);
  // The docs gate has its own entry at index 2. Reaching the gate finishes it, which gives the 1/9
  // in the status line below.
  EXPECT_EQ(app.phase_progress[2].status, 2);
  EXPECT_FALSE(app.run_started);
  EXPECT_FALSE(app.phase_started);
  EXPECT_TRUE(app.bell_pending);  // five seconds since the run started
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::Gate);
  EXPECT_TRUE(text_of(app.transcript.back()).starts_with("[gate] docs_confirm — three core docs are ready for review"));
  EXPECT_EQ(app.gate_choice, GateChoice::standard(Gate::DocsConfirm));
  EXPECT_EQ(app.gate_choice_cursor, 0u);
  EXPECT_EQ(app.status_line, "● w · ○○●○○○○○○ 1/9 · [gate] docs_confirm");
}

TEST_F(RunEvents, GateChoiceEdgeCases) {
  start_run();
  // At 4.9 seconds the bell stays quiet, while the guarded gate at 5 rings, so the limit is five
  // seconds and includes it.
  apply(events::GateOpened{Gate::Clarify, GateChoice{"q", {}}}, 4.9);
  EXPECT_FALSE(app.gate_choice);  // no options: no chooser
  EXPECT_FALSE(app.bell_pending);
  for (const PhaseProgress& entry : app.phase_progress) EXPECT_EQ(entry.status, 0);  // clarify marks nothing
}

TEST_F(RunEvents, TextFormAsksTheQuestionInTheTranscript) {
  // Upper case on purpose: the setting is matched without regard to case.
  app.user_config.question_form = "TEXT";
  app.run_live = true;
  apply(events::GateOpened{Gate::DocsConfirm, GateChoice::standard(Gate::DocsConfirm)});
  // The question goes to the transcript as a second entry after the gate card, so no chooser may
  // be armed for the same question.
  EXPECT_FALSE(app.gate_choice);
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(app.transcript[1].role, ChatRole::Tolvar);
  EXPECT_TRUE(text_of(app.transcript[1]).ends_with(i18n::t_in(i18n::Lang::En, "question.text_hint")));
}

TEST_F(RunEvents, PlanTierAndPreviewGateAddTheirNotes) {
  app.trust_override = TrustMode::Plan;
  app.run_live = true;
  apply(events::GateOpened{Gate::PreviewConfirm, std::nullopt});
  const std::vector<std::string> lines = texts();
  // The order is fixed: the gate card, the plan mode note, then the note that the preview has no
  // address.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], i18n::t_in(i18n::Lang::En, "mode.plan.gate"));
  EXPECT_EQ(app.transcript[2].role, ChatRole::System);
  EXPECT_EQ(lines[2], i18n::t_in(i18n::Lang::En, "preview.gate_no_url"));
}

TEST_F(RunEvents, OnlyABlockEndingAtDeliveryWithoutAGateDelivers) {
  // Each misses one of the two conditions: the first reaches Delivery but has a gate, the second
  // has no gate but ends at Quality.
  const events::BlockComplete untouched[] = {{Gate::DocsConfirm, Phase::Delivery}, {std::nullopt, Phase::Quality}};
  start_run();
  for (const events::BlockComplete& block : untouched) {
    const std::size_t entries = app.transcript.size();
    app.status_line = kStatusSentinel;
    apply(block);
    EXPECT_EQ(app.transcript.size(), entries);
    EXPECT_FALSE(app.delivered);
    // The block end still rebuilds the status line, even though nothing else changes.
    EXPECT_NE(app.status_line, kStatusSentinel);
  }
}

TEST_F(RunEvents, DeliveredRunClosesItsTaskAndShowsTheBanner) {
  start_run();
  // 3072 bytes are what the banner reports as 3 KiB.
  test_support::write_file(root() / "release" / "shop.zip", std::string(3072, 'z'));
  app.queued_messages = {"one more thing"};
  app.active_gate = UiGate::PreviewConfirm;
  app.review_verdicts = {events::CriticVerdict{"qa-engineer", {}, {}, {}, true, {}}};
  app.plan_rows = {{"a", "A", "done", ""}};
  // This block end has no gate and is at Delivery, yet it does not close the task; RunEnded one
  // second later does.
  apply(events::BlockComplete{std::nullopt, Phase::Delivery}, 8);
  // The task waits for the run's ending record, and so does the banner.
  EXPECT_EQ(app.tasks.tasks[0].status, TaskStatus::Running);
  EXPECT_EQ(app.status_line.find("delivered"), std::string::npos) << app.status_line;
  agent::state::RunOutcome passed;
  passed.verdict = agent::state::RunVerdict::Passed;
  passed.gate_ran = passed.reached_delivery = passed.delivered = true;
  passed.score = "93";
  apply(events::RunEnded{passed}, 9);

  EXPECT_TRUE(app.delivered);
  EXPECT_TRUE(app.bell_pending);
  EXPECT_EQ(app.tasks.tasks[0].status, TaskStatus::Done);
  EXPECT_NE(saved_tasks().find("\"done\""), std::string::npos);
  EXPECT_EQ(app.active_gate, UiGate::None);
  EXPECT_FALSE(app.run_started);
  EXPECT_TRUE(app.queued_messages.empty());
  EXPECT_TRUE(app.plan_rows.empty());  // the block's state is settled
  EXPECT_TRUE(app.review_verdicts.empty());

  const std::vector<std::string> lines = texts();
  ASSERT_GE(lines.size(), 4u);
  // Entry 0 is the opening message. The unsent message comes next, before the review summary and
  // the banner, so the user learns that it was dropped and must be sent again.
  EXPECT_EQ(lines[1],
            "[note] The pipeline finished before your queued message \"one more thing\" reached a gate, so it was not "
            "sent — just send it again.");
  EXPECT_EQ(app.transcript[2].role, ChatRole::System);  // the team review summary, when the last phase ends
  EXPECT_TRUE(lines[3].starts_with("[ok] Pipeline complete, your product is ready! \n  latest: shop.zip (3 KiB)\n\nGo live:"));
  EXPECT_EQ(app.status_line, "● w · [ok] delivered");
}

TEST_F(RunEvents, AbortMarkerEndsTheBlock) {
  // No run is started in this test, so the build clock is the only start time the bell can use: 0
  // to 6 seconds is over the limit.
  app.build_started = at_seconds(0);
  app.tasks.add("chat", 1, at_seconds(0));
  app.agentic_in_flight = app.tool_running = app.install_running = true;
  app.active_gate = UiGate::Clarify;
  app.gate_choice = GateChoice{"q", {{"ok", agent::state::GateDecision::Approve}}};
  app.last_activity = at_seconds(1);
  app.transient_notice = "busy";
  app.plan_rows = {{"a", "A", "active", ""}};
  app.queued_messages = {"first", "second"};
  // A tool call still marked Running must not outlive the block; the abort turns it into Aborted
  // in place at entry 0.
  push_entry(app, ChatMessage{ChatRole::Host, ToolCall{"Bash", "npm test", ToolStatus::Running, {}, false, 1, false}, false});

  apply(events::Log{std::string(events::kBlockAbortedMarker)}, 6);

  EXPECT_TRUE(app.aborted);
  EXPECT_TRUE(app.bell_pending);  // timed from the build's start
  EXPECT_EQ(app.tasks.tasks[0].status, TaskStatus::Failed);
  EXPECT_NE(saved_tasks().find("\"failed\""), std::string::npos);
  EXPECT_EQ(app.active_gate, UiGate::None);
  EXPECT_FALSE(app.gate_choice);
  EXPECT_FALSE(app.last_activity || app.transient_notice || app.run_started || app.phase_started);
  EXPECT_FALSE(app.agentic_in_flight || app.tool_running || app.install_running);
  EXPECT_TRUE(app.plan_rows.empty());
  EXPECT_EQ(std::get<ToolCall>(app.transcript[0].kind).status, ToolStatus::Aborted);
  ASSERT_EQ(app.transcript.size(), 3u);
  EXPECT_EQ(app.transcript[1].role, ChatRole::System);
  // The marker is stripped from the shown text. Nothing followed it, so the entry is empty but
  // still present.
  EXPECT_EQ(text_of(app.transcript[1]), "");
  // Both queued messages appear in a single note, joined with a newline.
  EXPECT_EQ(text_of(app.transcript[2]),
            "[note] The run stopped before your queued message \"first\nsecond\" could be sent — just send it again.");
  EXPECT_NE(app.status_line.find("[aborted]"), std::string::npos);
}

TEST_F(RunEvents, AbortReasonAndOrdinaryNotes) {
  // The helper puts the marker in front of the reason, and the transcript shows the reason alone.
  apply(events::block_aborted_log("base `codex` exited — run /backend"));
  EXPECT_EQ(text_of(app.transcript.back()), "base `codex` exited — run /backend");
  EXPECT_TRUE(app.aborted);

  app.aborted = false;
  // The marker counts only at the start of a log line; in the middle it is ordinary text and is
  // kept. Such a note also renews last_activity, which an abort clears.
  const std::string note = "see " + std::string(events::kBlockAbortedMarker) + " later";
  apply(events::Log{note}, 7);
  EXPECT_FALSE(app.aborted);
  EXPECT_EQ(text_of(app.transcript.back()), note);
  EXPECT_EQ(app.last_activity, at_seconds(7));
}

TEST_F(RunEvents, HostLinesAreCutAndGrouped) {
  const std::string exact(300, 'a');
  std::string long_line;
  // 301 two-byte characters, so a cut that counted bytes would come too early. The limit is 300
  // characters: the 300 "a" pass whole, and this line loses its last character and gains "…".
  for (int i = 0; i < 301; ++i) long_line += "é";
  apply(events::HostOutput{exact, Phase::Docs});
  apply(events::HostOutput{long_line, Phase::Docs});
  // Host lines in a row share one entry, joined by a newline. The log note further down breaks the
  // group, so "next" opens a new entry, three in all.
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.transcript[0].role, ChatRole::Host);
  std::string cut;
  for (int i = 0; i < 300; ++i) cut += "é";
  EXPECT_EQ(text_of(app.transcript[0]), exact + "\n" + cut + "…");

  apply(events::Log{"note"});
  apply(events::HostOutput{"next", Phase::Docs});
  EXPECT_EQ(app.transcript.size(), 3u);
  EXPECT_EQ(text_of(app.transcript.back()), "next");
}

TEST_F(RunEvents, VerificationAndSubtaskLines) {
  struct Case {
    events::EngineEvent event;
    ChatRole role;
    std::string line;
  };
  const std::string generic(i18n::t_in(i18n::Lang::En, "verify.action.generic"));
  const std::string deps(i18n::t_in(i18n::Lang::En, "verify.action.deps_missing"));
  // Durations are cut to a tenth, not rounded: 999 ms reads 0.9s and 50 ms reads 0.0s. A failure
  // shows only the trimmed first line of its output, followed by the hint on its own line. Verify
  // lines use the lower-case phase name, while subtask lines use the enumerator's spelling.
  const Case cases[] = {
      {events::VerifyStarted{"npm test", Phase::Quality}, ChatRole::Tolvar, "[verify] verify [quality] running: npm test"},
      {events::VerifySkipped{events::VerifySkipReason::NoManifest, Phase::Backend}, ChatRole::Tolvar,
       "[skip] verify [backend] skipped — no recognised project manifest (such as package.json)"},
      {events::VerifyPassed{1234, Phase::Quality}, ChatRole::Tolvar, "[ok] verify [quality] passed in 1.2s"},
      {events::VerifyPassed{50, Phase::Quality}, ChatRole::Tolvar, "[ok] verify [quality] passed in 0.0s"},
      {events::VerifyPassed{999, Phase::Quality}, ChatRole::Tolvar, "[ok] verify [quality] passed in 0.9s"},
      {events::VerifyFailed{"", 1, Phase::Quality}, ChatRole::System,
       "[fail] verify [quality] FAILED (exit 1): \n  " + generic},
      {events::VerifyFailed{"  Error: Module Not Found: 'x'  \r\nat line 2", -2, Phase::Frontend}, ChatRole::System,
       "[fail] verify [frontend] FAILED (exit -2): Error: Module Not Found: 'x'\n  " + deps},
      {events::SubtaskStarted{"api", "build the api", Phase::Backend}, ChatRole::System,
       "▸ Backend subtask `api` started: build the api"},
      {events::SubtaskCompleted{"api", true, Phase::PreviewConfirm}, ChatRole::System,
       "[ok] PreviewConfirm subtask `api` done"},
      {events::SubtaskCompleted{"api", false, Phase::Backend}, ChatRole::System, "[fail] Backend subtask `api` failed"},
  };
  for (const Case& c : cases) {
    apply(c.event);
    EXPECT_EQ(app.transcript.back().role, c.role);
    EXPECT_EQ(text_of(app.transcript.back()), c.line);
  }
}

TEST(VerifyFailureHint, FirstMatchingGroupDecides) {
  // The first row fits both the missing tool and the missing module, and the tool wins because its
  // group is tried first. A "not found" that belongs to "module not found" does not count for the
  // tool group, but a separate one later in the text does. Matching ignores case, and text that
  // fits no group, including none at all, gets the generic hint.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"sh: vitest: command not found\nError: Cannot find module 'x'", "verify.action.tool_missing"},
      {"ENOENT: No Such File or directory", "verify.action.tool_missing"},
      {"binary not found", "verify.action.tool_missing"},
      {"module not found, and later: not found", "verify.action.tool_missing"},
      {"ERROR: MODULE NOT FOUND", "verify.action.deps_missing"},
      {"Could not resolve './App'", "verify.action.deps_missing"},
      {"src/a.ts(3,1): error", "verify.action.type_error"},
      {"error TS(2322) in App", "verify.action.type_error"},
      {"mismatched types", "verify.action.type_error"},
      {"segfault", "verify.action.generic"},
      {"", "verify.action.generic"},
  };
  for (const auto& [output, key] : cases) EXPECT_EQ(verify_failure_hint_key(output), key) << output;
}

}  // namespace
}  // namespace tolvar::tui
