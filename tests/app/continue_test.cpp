/*
 * Drives the step that approves a waiting gate and resumes a pipeline run, from choosing the gate
 * up to whole runs in a temporary workspace. The gate tests pass hand-made states to
 * approve_active_gate and compare the gate, the warning or the error. The command tests go through
 * run_continue, where the state file on disk links one call to the next: each call reads the gate
 * that the previous one left. The failure tests check that a refused or failed continue leaves the
 * recorded state fit for another try.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/commands/continue.hpp"
#include "app/commands/quick.hpp"
#include "app/commands/run.hpp"
#include "core/error.hpp"
#include "pipeline_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using agent::state::Gate;
using agent::state::WorkflowState;
using testing::Captured;
using testing::recorded;
using testing::Workspace;
using test_support::ScopedLang;

// Turns a thrown Error into its message so that tests can compare texts. An action that does not
// throw yields `<no error>`, which matches none of the expected messages. An exception of another
// type is not caught here and fails the test.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.message();
  }
  return "<no error>";
}

TEST(ContinueGate, RecordedGateWinsAndIsReadLeniently) {
  ScopedLang en(i18n::Lang::En);
  std::ostringstream err;
  // Blanks around the gate and its letter case are ignored. The next call shows that a recorded
  // gate also outranks the completion text: delivery with `Pipeline complete.` would be refused if
  // no gate were recorded.
  EXPECT_EQ(approve_active_gate(recorded("spec", "  Docs_Confirm "), err), Gate::DocsConfirm);
  EXPECT_EQ(approve_active_gate(recorded("delivery", "PREVIEW_CONFIRM", "Pipeline complete."), err),
            Gate::PreviewConfirm);
  EXPECT_EQ(approve_active_gate(recorded("research", "clarify"), err), Gate::Clarify);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(error_of([&] { (void)approve_active_gate(recorded("spec", "gate2"), err); }),
            "unknown active_gate `gate2` in workflow-state.json");
  // A gate made only of blanks is an unknown gate, quoted as recorded. Only an empty one falls
  // through to the phase, where `spec` would have given docs_confirm.
  EXPECT_EQ(error_of([&] { (void)approve_active_gate(recorded("spec", "   "), err); }),
            "unknown active_gate `   ` in workflow-state.json");
}

TEST(ContinueGate, InterruptedRunsInferTheirGateWithAWarning) {
  ScopedLang en(i18n::Lang::En);
  struct Case {
    std::string phase;
    Gate gate;
  };
  // With no gate recorded, the phase picks the gate whose block was under way, so approving it
  // runs that block again. For example `backend` lies past preview_confirm, and that gate is
  // approved anew. `Docs` and `Frontend` show that the phase matches in any letter case.
  const std::vector<Case> cases = {{"research", Gate::Clarify},        {"Docs", Gate::Clarify},
                                   {"Frontend", Gate::DocsConfirm},    {"spec", Gate::DocsConfirm},
                                   {"backend", Gate::PreviewConfirm},  {"quality", Gate::PreviewConfirm},
                                   {"delivery", Gate::PreviewConfirm}};
  for (const auto& c : cases) {
    std::ostringstream err;
    // The third argument is not a completion text, so even `delivery` counts as interrupted here
    // and gives preview_confirm. The warning repeats the phase as recorded, capitals included.
    EXPECT_EQ(approve_active_gate(recorded(c.phase, "", "Advanced to x"), err), c.gate) << c.phase;
    EXPECT_EQ(err.str(), "[warn] No active gate (phase: " + c.phase + "). Re-running the " +
                             std::string(agent::state::gate_name(c.gate)) + " block to recover from an interruption.\n");
  }
}

TEST(ContinueGate, FinishedRunsAndGatelessPhasesAreRefused) {
  ScopedLang en(i18n::Lang::En);
  std::ostringstream err;
  // The completion text is recognised with blanks around it. It alone separates this refusal from
  // the interrupted `delivery` above, which is resumed.
  const std::string done_full = error_of([&] { (void)approve_active_gate(recorded("delivery", "", " Pipeline complete. "), err); });
  EXPECT_TRUE(done_full.starts_with("pipeline already complete (phase: delivery) — nothing to continue.")) << done_full;
  // The light run of `quick` ends at quality.
  const std::string done_light = error_of([&] { (void)approve_active_gate(recorded("quality", "", "Light pipeline complete."), err); });
  EXPECT_TRUE(done_light.starts_with("pipeline already complete (phase: quality)")) << done_light;
  // A gate's name recorded as the phase does not stand in for active_gate, so `docs_confirm` is
  // refused just like an empty or unknown phase.
  for (const std::string phase : {"docs_confirm", "preview_confirm", "", "deploy"}) {
    const std::string message = error_of([&] { (void)approve_active_gate(recorded(phase, ""), err); });
    EXPECT_EQ(message, "no active gate to approve (current phase: " + phase +
                           "). The pipeline may have completed, or the state is stale. Run `tolvar run \"<requirement>\"` to start fresh, "
                           "or `tolvar rollback latest` to undo.");
  }
  // One stream serves all the calls above, so this shows that no refusal printed a recovery
  // warning before it threw.
  EXPECT_EQ(err.str(), "");
}

TEST(ContinueCommand, MissingOrCorruptStateFailsBeforeTheAuditLog) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  Captured c;
  cmd::Continue args;
  args.project_root = ws.root;
  EXPECT_EQ(error_of([&] { (void)run_continue(args, c.io()); }), "no .tolvar/workflow-state.json — run `tolvar run \"<requirement>\"` first");
  test_support::write_file(ws.state_path(), "{not json");
  const std::string corrupt = error_of([&] { (void)run_continue(args, c.io()); });
  // The parser's own detail stands between the parentheses and is not compared; only the start and
  // the end of the message are fixed.
  EXPECT_TRUE(corrupt.starts_with("workflow-state.json at " + ws.state_path().string() + " is corrupt (")) << corrupt;
  // With no snapshot to go back to, rolling back is no way out.
  EXPECT_TRUE(corrupt.ends_with("), and there is no snapshot to roll back to. Delete it, then `tolvar run \"<requirement>\"` again."))
      << corrupt;
  // A single file in the history folder is enough to change the advice from deleting the state to
  // rolling back.
  test_support::write_file(ws.root / ".tolvar" / "history" / "20260101T000000.json", "{}");
  const std::string with_history = error_of([&] { (void)run_continue(args, c.io()); });
  EXPECT_TRUE(with_history.ends_with("). Run `tolvar rollback latest` or delete it, then `tolvar run \"<requirement>\"` again."))
      << with_history;
  // All three failures came before anything was logged: an approval must not be on record when no
  // state could be read.
  EXPECT_FALSE(fs::exists(governance::tool_call_log_path(ws.root)));
}

TEST(ContinueCommand, MissingStateIsReportedInTheInterfaceLanguage) {
  ScopedLang tw(i18n::Lang::ZhTw);
  Workspace ws;
  Captured c;
  cmd::Continue args;
  args.project_root = ws.root;
  // The command stays as it is typed; only the sentence and the placeholder for the requirement
  // are translated.
  EXPECT_EQ(error_of([&] { (void)run_continue(args, c.io()); }), "沒有 .tolvar/workflow-state.json — 請先執行 `tolvar run \"<需求>\"`");
}

TEST(ContinueCommand, OfflineRunIsCarriedGateByGateToDelivery) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  {
    Captured c;
    cmd::Run run;
    run.requirement = "a small web shop";
    run.project_root = ws.root;
    ASSERT_EQ(run_pipeline_command(run, c.io()), 0);
  }
  cmd::Continue args;
  args.project_root = ws.root;
  // Each row is where one continue stops, not the gate it approves. The run above waits at
  // clarify, so the first continue approves clarify and stops at docs_confirm, and the third
  // approves preview_confirm and leaves no gate.
  const std::vector<std::pair<std::string, std::string>> stops = {
      {"docs_confirm", "Review the three core docs"},
      {"preview_confirm", "Verify the preview matches the UIUX doc"},
      // The offline templates write no code: delivery goes ahead, the gate is told as not passed.
      {"", "Offline, the templates write no real source code, so this gate cannot pass here: what is missing is a base. Install and log in to Claude Code, Codex or OpenCode, check it with `tolvar doctor`, then run again.\n"}};
  for (const auto& [gate, hint] : stops) {
    Captured c;
    ASSERT_EQ(run_continue(args, c.io()), 0) << c.err.str();
    const auto state = agent::state::read_workflow_state(ws.root);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->active_gate, gate);
    EXPECT_NE(c.out.str().find(hint), std::string::npos) << c.out.str();
    if (gate.empty()) {
      EXPECT_EQ(c.out.str().find("Delivery complete"), std::string::npos) << c.out.str();
    }
    EXPECT_NE(c.out.str().find("  runtime: Offline deterministic templates (no AI; demos / CI)\n"), std::string::npos);
  }
  EXPECT_EQ(agent::state::read_workflow_state(ws.root)->phase, "delivery");

  const auto rows = ws.audit_rows();
  std::vector<std::string> clauses;
  for (const auto& row : rows) {
    // Rows logged under other tool names are passed over, which leaves just the approvals, in the
    // order they were given.
    if (row.tool != "tolvar/cli.continue") continue;
    EXPECT_EQ(row.decision, "allow");
    clauses.push_back(row.clause + " " + row.reason);
  }
  // Three continues give three approvals, each logged under the gate that was waiting when the
  // command began, hence one step behind the stops above.
  EXPECT_EQ(clauses, (std::vector<std::string>{"QK-FLOW-001 user approved gate clarify",
                                               "QK-FLOW-002 user approved gate docs_confirm",
                                               "QK-FLOW-003 user approved gate preview_confirm"}));

  Captured done;
  // A fourth continue finds an empty gate and a finished delivery, so it is refused instead of
  // running the delivery block again.
  const std::string refused = error_of([&] { (void)run_continue(args, done.io()); });
  EXPECT_TRUE(refused.starts_with("pipeline already complete (phase: delivery)")) << refused;
}

TEST(ContinueCommand, ALightRunHasNothingToContinue) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  {
    Captured c;
    cmd::Quick quick;
    quick.task = "改个文案";
    quick.project_root = ws.root;
    ASSERT_EQ(run_quick(quick, c.io()), 0);
  }
  // The file is compared as text before and after, so a refusal that merely rewrote the state
  // would show up too.
  const std::string before = test_support::read_file(ws.state_path());
  Captured c;
  cmd::Continue args;
  args.project_root = ws.root;
  const std::string refused = error_of([&] { (void)run_continue(args, c.io()); });
  EXPECT_TRUE(refused.starts_with("pipeline already complete (phase: quality)")) << refused;
  EXPECT_EQ(test_support::read_file(ws.state_path()), before);
}

TEST(ContinueSession, BlankRecordedRequirementAndUnknownBackendFailFirst) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  ResumeRequest request;
  request.project_root = ws.root;
  request.state = recorded("docs_confirm", "docs_confirm");
  // Blanks alone count as no requirement. The state is passed in the request and never saved by
  // the test, which lets the last check prove that both refusals come before any state file is
  // written.
  request.state.requirement = "   ";
  Captured c;
  EXPECT_TRUE(error_of([&] { run_continuous_session(request, c.io()); }).starts_with("no requirement recorded"));

  request.state.requirement = "a shop";
  // Unlike gates and phases, this backend name is not forgiven its capitals, and the message
  // quotes it as recorded.
  request.state.backend = "Claude-Code";
  EXPECT_EQ(error_of([&] { run_continuous_session(request, c.io()); }),
            "unknown backend `Claude-Code` in workflow-state.json");
  EXPECT_EQ(c.out.str() + c.err.str(), "");
  EXPECT_FALSE(fs::exists(ws.state_path()));
}

TEST(ContinueSession, ABusyWorkspaceKeepsItsState) {
  Workspace ws;
  ws.save_state(recorded("docs_confirm", "docs_confirm"));
  // Taken before the lock is held and continue runs. If the approval cleared docs_confirm before
  // the lock was won, the file would differ and the next continue would have lost its recorded
  // gate.
  const std::string before = test_support::read_file(ws.state_path());
  ws.hold_lock_elsewhere();
  Captured c;
  cmd::Continue args;
  args.project_root = ws.root;
  EXPECT_EQ(error_of([&] { (void)run_continue(args, c.io()); }), "pipeline failure");
  EXPECT_EQ(test_support::read_file(ws.state_path()), before);
}

TEST(ContinueSession, ABlockThatFailsBeforeMovingOnPutsTheGateBack) {
  Workspace ws;
  // The recorded run waits at clarify; a file where the outputs folder
  // belongs makes the research block fail before its first transition.
  const WorkflowState waiting = recorded("research", "clarify");
  ws.save_state(waiting);
  test_support::write_file(ws.root / "output", "not a folder");
  Captured c;
  cmd::Continue args;
  args.project_root = ws.root;
  EXPECT_EQ(error_of([&] { (void)run_continue(args, c.io()); }), "pipeline failure");
  const auto after = agent::state::read_workflow_state(ws.root);
  ASSERT_TRUE(after);
  // Gate, phase and requirement are compared one by one, since the file may be rewritten on the
  // way. With clarify back in place, the next continue can approve it again without having to
  // infer it from the phase.
  EXPECT_EQ(after->active_gate, "clarify");
  EXPECT_EQ(after->phase, "research");
  EXPECT_EQ(after->requirement, waiting.requirement);
}

}  // namespace
}  // namespace tolvar::app::commands
