/*
 * Runs the whole phase pipeline against a scripted base session in a temporary project and checks
 * where it stops and what it leaves behind. The requirement text picks the lane of phases, the
 * start phase says where to enter it, and each working phase takes one scripted turn. After a turn
 * the pipeline looks at the disk and not at what the base claims, so many scripts write files as a
 * side effect. The outcome is then compared with three other traces of the same run: the events,
 * the directives sent and the recorded workflow state.
 */
#include "agent/continuous/pipeline.hpp"

#include <gtest/gtest.h>

#include "agent/continuous/directives.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/team/domain.hpp"
#include "support/scoped_lang.hpp"
#include "support/scoped_env.hpp"
#include "turn_fixture.hpp"

namespace tolvar::agent::continuous {
namespace {

using namespace std::chrono_literals;
using state::Gate;
using state::Phase;
using test_support::TurnFixture;
namespace script = test_support::script;
namespace fs = std::filesystem;

// These texts are input to the classifier, not just labels: the wording decides which phases run
// and how strict the quality gate is. Rewording one can move its tests to another lane.
constexpr std::string_view kFullProduct = "做一个待办应用";
constexpr std::string_view kLean = "small tweak: restyle the landing page";
constexpr std::string_view kDocsOnly = "写一份技术方案";
// Real source for the backend turn to write, as a run without any source files is stopped before
// quality.
constexpr std::string_view kServer = "def health():\n    return {\"ok\": True}\n";

// The events that mark the run's structure, as one readable line each.
std::vector<std::string> structure(const TurnFixture& f) {
  // Other events are left out on purpose of this view, so a new kind of log line does not disturb
  // the expected lists. An event holds one alternative, so it adds at most one line.
  std::vector<std::string> out;
  for (const auto& e : f.events()) {
    if (const auto* started = std::get_if<events::RunStarted>(&e)) out.push_back("run " + started->slug);
    if (const auto* p = std::get_if<events::PhaseStarted>(&e)) out.push_back("start " + std::string(phase_name(p->phase)));
    if (const auto* p = std::get_if<events::PhaseCompleted>(&e)) out.push_back("done " + std::string(phase_name(p->phase)));
    if (const auto* g = std::get_if<events::GateOpened>(&e)) {
      out.push_back("gate " + std::string(gate_name(g->gate)) + (g->choice ? " with choice" : ""));
    }
    // A block that ends without a gate shows a dash, as in "block - delivery"; one that ends at a
    // gate shows gate and phase, as in "block docs_confirm docs_confirm".
    if (const auto* b = std::get_if<events::BlockComplete>(&e)) {
      out.push_back("block " + std::string(b->gate ? gate_name(*b->gate) : "-") + " " +
                    std::string(phase_name(b->phase)));
    }
  }
  return out;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. When no state was
// recorded, the test is marked failed and goes on with an empty one.
state::WorkflowState recorded(const TurnFixture& f) {
  auto state = state::read_workflow_state(f.root());
  EXPECT_TRUE(state.has_value());
  return state.value_or(state::WorkflowState{});
}

bool has_notice(const TurnFixture& f, std::string_view needle) {
  for (const std::string& line : f.notices())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

// A project whose own quality settings accept what the gate finds: the
// checks that fail critically on a small workspace are skipped and the
// threshold is zero.
void accepting_quality_settings(const fs::path& root) {
  test_support::write_file(root / ".tolvarrc",
                           "[quality]\nthreshold = 0\nskip_checks = [\"Research content\", \"PRD content\", "
                           "\"Architecture content\", \"UI/UX content\", \"Execution plan\", \"Real source code "
                           "present\", \"Build & test results\"]\n");
}

std::function<void()> writes(const fs::path& file, std::string_view text) {
  // The closure runs later, when the script reaches its turn, so it holds its own copies of the
  // path and the text. A captured view could point at a string that is gone by then.
  return [file, text = std::string(text)] {
    // The directory is made when the closure runs, so nothing exists on disk before the turn that
    // is meant to produce it.
    fs::create_directories(file.parent_path());
    test_support::write_file(file, text);
  };
}

// What the docs phase must leave on disk for the run to go on.
std::function<void()> writes_core_docs(const fs::path& root) {
  // The names are built from the project slug, giving output/shop-prd.md,
  // output/shop-architecture.md and output/shop-uiux.md.
  return [root] {
    for (const char* doc : {"prd", "architecture", "uiux"})
      writes(root / "output" / (std::string("shop-") + doc + ".md"), "# " + std::string(doc) + "\n\nWritten by the base.\n")();
  };
}

ContinuousOutcome run_from(TurnFixture& f, Phase start) {
  return run_continuous_pipeline(f.runner, f.base, start, f.clock);
}

TEST(ContinuousPipeline, AFreshFullProductRunsResearchAndDocsThenStopsAtTheDocsGate) {
  TurnFixture f;
  f.runner.requirement = std::string(kFullProduct);
  // Two turns for three phases: the gate phase asks the base nothing. The docs turn has to write
  // its files, or the run would stop before the gate.
  f.base.then({script::text("researched"), script::done()})
      .then({script::after_doing(writes_core_docs(f.root()), script::done())});

  const ContinuousOutcome out = run_from(f, Phase::Research);

  ASSERT_TRUE(std::holds_alternative<outcome::AtGate>(out));
  EXPECT_EQ(std::get<outcome::AtGate>(out).gate, Gate::DocsConfirm);
  EXPECT_EQ(structure(f), (std::vector<std::string>{"run shop", "start research", "done research", "start docs",
                                                    "done docs", "gate docs_confirm with choice",
                                                    "block docs_confirm docs_confirm"}));
  // One directive per working phase, none for the gate; only the first is
  // the opening brief of a fresh run.
  const auto& sent = f.base.record()->sent;
  ASSERT_EQ(sent.size(), 2u);
  // The third argument marks the opening brief. Comparing with phase_directive itself keeps the
  // test free of the directive's wording and checks only which one was sent.
  EXPECT_EQ(sent[0], phase_directive(f.runner, Phase::Research, true, team::TaskKind::Greenfield));
  EXPECT_EQ(sent[1], phase_directive(f.runner, Phase::Docs, false, team::TaskKind::Greenfield));
  const state::WorkflowState state = recorded(f);
  // The gate is recorded both as the current phase and as the active gate, which is what a later
  // resume has to go by.
  EXPECT_EQ(state.phase, "docs_confirm");
  EXPECT_EQ(state.active_gate, "docs_confirm");
  EXPECT_EQ(state.note, "Advanced to docs_confirm (continuous session)");
  EXPECT_TRUE(fs::exists(f.root() / ".tolvar" / "governance-context.json"));
  EXPECT_TRUE(fs::exists(f.root() / ".tolvar" / "coach" / "CURRENT.md"));
}

TEST(ContinuousPipeline, ResumedAtSpecRunsSpecAndFrontendThenStopsAtThePreviewGate) {
  TurnFixture f;
  f.runner.requirement = std::string(kFullProduct);
  // The frontend turn must write a source file. It is the last code phase before the preview gate,
  // and an empty workspace would be a hard stop there.
  f.base.then({script::done()})
      .then({script::after_doing(writes(f.root() / "src" / "app.ts", "export const app = 1;\n"), script::done())});

  const ContinuousOutcome out = run_from(f, Phase::Spec);

  ASSERT_TRUE(std::holds_alternative<outcome::AtGate>(out));
  EXPECT_EQ(std::get<outcome::AtGate>(out).gate, Gate::PreviewConfirm);
  // No "run shop" line, unlike the run from research: entering the lane part way does not announce
  // a new run.
  EXPECT_EQ(structure(f), (std::vector<std::string>{"start spec", "done spec", "start frontend", "done frontend",
                                                    "gate preview_confirm with choice",
                                                    "block preview_confirm preview_confirm"}));
  ASSERT_EQ(f.base.record()->sent.size(), 2u);
  EXPECT_EQ(f.base.record()->sent[0], phase_directive(f.runner, Phase::Spec, false, team::TaskKind::Greenfield));
  EXPECT_EQ(recorded(f).active_gate, "preview_confirm");
}

TEST(ContinuousPipeline, ResumedAtBackendRunsToDeliveryAndRecordsPipelineComplete) {
  TurnFixture f;
  f.runner.requirement = std::string(kFullProduct);
  // This lane's gate is strict, and without these settings a workspace this small would be blocked
  // at quality and never reach delivery.
  accepting_quality_settings(f.root());
  f.base.then({script::after_doing(writes(f.root() / "server" / "main.py", kServer), script::done())})
      .then({script::done()})
      .then({script::done()});

  const ContinuousOutcome out = run_from(f, Phase::Backend);

  ASSERT_TRUE(std::holds_alternative<outcome::Completed>(out)) << testing::PrintToString(f.notices());
  EXPECT_EQ(structure(f), (std::vector<std::string>{"start backend", "done backend", "start quality", "done quality",
                                                    "start delivery", "done delivery", "block - delivery"}));
  EXPECT_TRUE(has_notice(f, "· PASSED (deterministic hard signal)"));
  const auto& gate = std::get<outcome::Completed>(out).quality;
  // Stops the test here if no report was carried out of the run, since the next line reads through
  // it.
  ASSERT_TRUE(gate);
  EXPECT_TRUE(gate->passed);
  const state::WorkflowState state = recorded(f);
  EXPECT_EQ(state.phase, "delivery");
  // No gate is left open, so the finished state does not look like one that waits for a
  // confirmation.
  EXPECT_EQ(state.active_gate, "");
  EXPECT_EQ(state.note, "Pipeline complete.");
}

TEST(ContinuousPipeline, ALeanTaskRunsItsWholeLaneWithAnAdvisoryQualityGate) {
  TurnFixture f;
  f.runner.requirement = std::string(kLean);
  // Checked first, so that a change in the classifier fails here with a clear cause and not as a
  // puzzling list of events.
  ASSERT_EQ(team::classify_domain(kLean).phases, (std::vector<Phase>{Phase::Spec, Phase::Frontend, Phase::Quality}));
  f.base.then({script::done()})
      .then({script::after_doing(writes(f.root() / "src" / "landing.css", "body { margin: 0; }\n"), script::done())})
      .then({script::done()});

  // Research is not in this lane. Starting there still works: the run begins with the first phase
  // the lane has, which is spec, and counts as fresh.
  const ContinuousOutcome out = run_from(f, Phase::Research);

  // No accepting settings were written, so the gate fails here. The run completes even so, because
  // in the lean lane the gate only advises.
  ASSERT_TRUE(std::holds_alternative<outcome::Completed>(out)) << testing::PrintToString(f.notices());
  EXPECT_EQ(structure(f), (std::vector<std::string>{"run shop", "start spec", "done spec", "start frontend",
                                                    "done frontend", "start quality", "done quality",
                                                    "block - quality"}));
  // The lane goes on, and the failed gate is carried to the end of the run.
  EXPECT_TRUE(has_notice(f, "— a lean task goes on; the end of the run reports it"));
  EXPECT_FALSE(has_notice(f, "BLOCKED"));
  const auto& gate = std::get<outcome::Completed>(out).quality;
  ASSERT_TRUE(gate);
  EXPECT_FALSE(gate->passed);
  EXPECT_FALSE(gate->findings.empty());
  // Only the first directive carries the lean preamble.
  const auto& sent = f.base.record()->sent;
  // Quality takes a turn from the base as well, hence three directives for three phases.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], phase_directive(f.runner, Phase::Spec, true, team::TaskKind::Light));
  EXPECT_EQ(sent[1], phase_directive(f.runner, Phase::Frontend, false, team::TaskKind::Light));
  const state::WorkflowState state = recorded(f);
  EXPECT_EQ(state.phase, "quality");
  // The lane ends before delivery, so the note is that of its last advance and not "Pipeline
  // complete."
  EXPECT_EQ(state.note, "Advanced to quality (continuous session)");
}

// Nothing in a documents-only lane comes after the docs gate. The run completes without an event,
// a directive or a state file, so resuming it by mistake leaves no trace in the project.
TEST(ContinuousPipeline, ADocumentsOnlyRunResumedPastItsGateHasNothingToDo) {
  TurnFixture f;
  f.runner.requirement = std::string(kDocsOnly);
  const ContinuousOutcome out = run_from(f, Phase::Spec);
  EXPECT_TRUE(std::holds_alternative<outcome::Completed>(out));
  EXPECT_TRUE(f.events().empty());
  EXPECT_TRUE(f.base.record()->sent.empty());
  EXPECT_FALSE(fs::exists(f.root() / ".tolvar" / "workflow-state.json"));
}

TEST(ContinuousPipeline, ThePlanTierStopsBeforeAWritingPhaseWithoutRecordingIt) {
  TurnFixture f;
  f.runner.requirement = std::string(kFullProduct);
  // The plan tier is read-only, and the check comes before the phase is recorded. Were it the
  // other way round, the state would claim a spec phase that never ran.
  f.runner.trust = state::TrustMode::Plan;
  const ContinuousOutcome out = run_from(f, Phase::Spec);
  EXPECT_TRUE(std::holds_alternative<outcome::PlanModeSkipped>(out));
  EXPECT_EQ(f.notices(), std::vector<std::string>{
                             "[plan] Plan mode (read-only): spec/frontend/backend not executed — no real code written."});
  EXPECT_TRUE(f.base.record()->sent.empty());
  EXPECT_FALSE(fs::exists(f.root() / ".tolvar" / "workflow-state.json"));
}

TEST(ContinuousPipeline, ADocsTurnThatWritesNoDocumentsNeverReachesTheDocsGate) {
  test_support::ScopedLang en(i18n::Lang::En);
  TurnFixture f;
  f.runner.requirement = std::string(kFullProduct);
  // The base says it is done, twice, and writes nothing.
  f.base.then({script::text("researched"), script::done()}).then({script::text("Docs are ready."), script::done()});

  const ContinuousOutcome out = run_from(f, Phase::Research);

  ASSERT_TRUE(std::holds_alternative<outcome::HardStop>(out));
  EXPECT_NE(std::get<outcome::HardStop>(out).reason.find("docs phase is not complete"), std::string::npos)
      << std::get<outcome::HardStop>(out).reason;
  // The docs phase is started but has no "done" line: the check on the documents sits between the
  // end of the turn and the completion event.
  EXPECT_EQ(structure(f), (std::vector<std::string>{"run shop", "start research", "done research", "start docs"}));
  // Only the gate is checked, as the state was already recorded when the phases started. An open
  // docs gate here would invite the user to confirm documents that do not exist.
  EXPECT_NE(recorded(f).active_gate, "docs_confirm");
  EXPECT_FALSE(fs::exists(f.root() / "output" / "shop-prd.md"));
}

TEST(ContinuousPipeline, AFailedTurnStopsTheRunWithThePhaseAndNoLaterCheck) {
  TurnFixture f;
  f.runner.requirement = std::string(kFullProduct);
  // Spec ends well and the frontend turn is cut off. No file was written either, so the reason
  // below also shows that the failed turn is reported ahead of the empty workspace.
  f.base.then({script::done()}).then({script::interrupted()});

  const ContinuousOutcome out = run_from(f, Phase::Spec);

  ASSERT_TRUE(std::holds_alternative<outcome::HardStop>(out));
  EXPECT_EQ(std::get<outcome::HardStop>(out).reason, "phase frontend failed: frontend interrupted");
  // Being the last notice, it shows that no later check spoke up after the failure.
  EXPECT_EQ(f.notices().back(), "[fail] frontend phase failed: frontend interrupted — continuous session path stopped.");
  EXPECT_EQ(structure(f), (std::vector<std::string>{"start spec", "done spec", "start frontend"}));
  // The state keeps the phase that was started.
  EXPECT_EQ(recorded(f).phase, "frontend");
}

TEST(ContinuousPipeline, AnEmptyWorkspaceAfterTheLastCodePhaseIsAHardStop) {
  TurnFixture f;
  f.runner.requirement = std::string(kLean);
  // Both turns end well, yet neither writes a file. Frontend is the last code phase of the lean
  // lane, so the source check falls right after it, and it is a hard stop even though this lane's
  // quality gate is only advisory.
  f.base.then({script::done()}).then({script::done()});

  const ContinuousOutcome out = run_from(f, Phase::Research);

  ASSERT_TRUE(std::holds_alternative<outcome::HardStop>(out));
  EXPECT_EQ(std::get<outcome::HardStop>(out).reason,
            "no real source files produced — pipeline stopped (continuous hard gate)");
  EXPECT_EQ(f.notices().back(),
            "[fail] No real source files produced — pipeline stopped, nothing delivered (continuous hard gate).");
  EXPECT_EQ(f.base.record()->sent.size(), 2u);  // quality never starts
}

TEST(ContinuousPipeline, AStrictGateThatCannotBeEvaluatedBlocksDelivery) {
  TurnFixture f;
  f.runner.requirement = std::string(kFullProduct);
  // With settings that would let this build pass, the block can come only from the gate being
  // unable to write its report.
  accepting_quality_settings(f.root());
  // `output` is a plain file: the gate can write no report.
  test_support::write_file(f.root() / "output", "not a directory");
  f.base.then({script::after_doing(writes(f.root() / "server" / "main.py", kServer), script::done())})
      .then({script::done()});

  const ContinuousOutcome out = run_from(f, Phase::Backend);

  ASSERT_TRUE(std::holds_alternative<outcome::HardStop>(out));
  // The question mark takes the place of the score when there is no report. A strict gate with no
  // result counts as failed, not as passed.
  EXPECT_EQ(std::get<outcome::HardStop>(out).reason,
            "quality gate failed (?/100) — pipeline stopped at quality, nothing delivered (continuous deterministic "
            "gate)");
  EXPECT_TRUE(has_notice(f, "Quality gate result: ?/100 · BLOCKED (deterministic hard signal)"));
  EXPECT_FALSE(has_notice(f, "Quality gate top findings"));
  // No report was had: nothing judged the build.
  EXPECT_FALSE(std::get<outcome::HardStop>(out).quality.has_value());
  EXPECT_EQ(f.base.record()->sent.size(), 2u);  // delivery never starts
}

TEST(ContinuousPipeline, AStrictGateThatDidNotPassShowsItsFindingsAndStops) {
  TurnFixture f;
  f.runner.requirement = std::string(kFullProduct);
  // The same backend turn as in the run that completes, but without the accepting settings, so the
  // difference in outcome comes from the gate alone.
  f.base.then({script::after_doing(writes(f.root() / "server" / "main.py", kServer), script::done())})
      .then({script::done()});

  const ContinuousOutcome out = run_from(f, Phase::Backend);

  ASSERT_TRUE(std::holds_alternative<outcome::HardStop>(out));
  EXPECT_TRUE(std::get<outcome::HardStop>(out).reason.starts_with("quality gate failed ("));
  EXPECT_TRUE(has_notice(f, "· BLOCKED (deterministic hard signal)"));
  EXPECT_TRUE(has_notice(f, "Quality gate top findings:\n  · "));
  EXPECT_TRUE(has_notice(f, "[fail] Quality gate failed ("));
  // The gate judged the build: its verdict goes with the stop, for the run's end to tell.
  const auto& judged = std::get<outcome::HardStop>(out).quality;
  ASSERT_TRUE(judged.has_value());
  EXPECT_FALSE(judged->passed);
  // The stop reason is built from the same report that travels with the outcome, so the score told
  // to the user and the one carried along cannot differ.
  EXPECT_TRUE(std::get<outcome::HardStop>(out).reason.starts_with("quality gate failed (" + judged->score + "/100)"));
  EXPECT_FALSE(judged->findings.empty());
}

TEST(ContinuousPipeline, ABudgetSpentMidPhaseInterruptsEveryLaterTurnButTheChecksStillRun) {
  TurnFixture f;
  // The budget covers the whole run, not one phase. Once it is spent in the backend phase, quality
  // and delivery have none left.
  test_support::ScopedEnv budget("TOLVAR_RUN_BUDGET_SECS", "100");
  f.runner.requirement = std::string(kFullProduct);
  accepting_quality_settings(f.root());
  // Gives the base an answer to each interrupt, so that the stopped turn still comes to an end.
  f.base.on_interrupt({script::interrupted()});
  // The backend writes its code, then keeps talking past the budget.
  f.base.then({script::after_doing(writes(f.root() / "server" / "main.py", kServer), script::text("a")),
               script::text("still going", 150s), script::done(900s)});

  const ContinuousOutcome out = run_from(f, Phase::Backend);

  // A turn stopped by the budget is not a failed phase. An interruption that the base reports by
  // itself ends the run, as an earlier test shows, while here the phases go on to delivery.
  ASSERT_TRUE(std::holds_alternative<outcome::Completed>(out)) << testing::PrintToString(f.notices());
  const auto record = f.base.record();
  EXPECT_EQ(record->sent.size(), 3u);      // every phase still gets its directive
  EXPECT_EQ(record->interrupts, 3);        // and is stopped at once
  // Counted, not just searched for: each of the three phases has to say that it was cut short.
  std::size_t budget_notices = 0;
  for (const std::string& line : f.notices()) budget_notices += line.starts_with("team · run budget reached") ? 1 : 0;
  EXPECT_EQ(budget_notices, 3u);
  EXPECT_TRUE(has_notice(f, "· PASSED (deterministic hard signal)"));  // the gate ran on what was built
  EXPECT_EQ(recorded(f).note, "Pipeline complete.");
}

}  // namespace
}  // namespace tolvar::agent::continuous
