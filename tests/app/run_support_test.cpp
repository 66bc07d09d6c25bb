#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/pipeline/runner_factory.hpp"
#include "agent/state/config.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/road/outcome.hpp"
#include "agent/road/run_id.hpp"
#include "app/commands/run_support.hpp"
#include "core/error.hpp"
#include "host/session/codex_settings.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
namespace ev = agent::events;
using agent::pipeline::PipelineOutcome;
using agent::road::format_run_id;
using agent::road::new_run_id;
using agent::state::Gate;
using agent::state::Phase;
using runtime::StreamEvent;
using test_support::ScopedLang;
using test_support::TempDir;
using test_support::write_file;

// --- run ids -----------------------------------------------------------------------

TEST(RunSupportRunId, KnownAnswersOfTheMix) {
  // Computed apart from this code, with arbitrary-precision integers.
  EXPECT_EQ(format_run_id(0, 1700000000123456789ULL, 0, 4242), "349b01ac-1d90-4763-aa0e-d9705319ebe3");
  EXPECT_EQ(format_run_id(5, 7, 3, 0xffffffffU), "eb5c1a22-a244-41f0-b651-b33f537b3db5");
  EXPECT_EQ(format_run_id(0, 0, 0, 0), "00000000-0000-4000-8000-000000000000");
}

TEST(RunSupportRunId, FreshIdsAreDistinctVersionFourIds) {
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_run_id();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200U);
}

// --- the printer ----------------------------------------------------------------------

struct PrinterCase {
  const char* name;
  ev::EngineEvent event;
  std::string printed;
};

TEST(RunSupportPrinter, EachEventKindPrintsItsLine) {
  test_support::ScopedLang en(i18n::Lang::En);
  const std::string long_output(150, 'x');
  const std::vector<PrinterCase> cases = {
      {"run started", ev::RunStarted{"shop", "build a shop"}, "> Pipeline started: shop\n"},
      {"phase started", ev::PhaseStarted{Phase::DocsConfirm}, "> Phase: docs_confirm\n"},
      {"artifact", ev::ArtifactWritten{"/p/output/a.md", 0, Phase::Docs}, "  [ok] docs → /p/output/a.md\n"},
      {"phase completed", ev::PhaseCompleted{Phase::Spec}, "  [ok] spec complete\n"},
      {"gate", ev::GateOpened{Gate::PreviewConfirm, std::nullopt},
       "\n[gate]  Gate: preview_confirm — run `tolvar continue` to proceed.\n"},
      {"block complete", ev::BlockComplete{Gate::DocsConfirm, Phase::DocsConfirm}, "Block ended at docs_confirm\n"},
      {"verify skipped", ev::VerifySkipped{ev::VerifySkipReason::NoManifest, Phase::Backend}, "  [skip] backend verify skipped\n"},
      {"verify passed", ev::VerifyPassed{42, Phase::Quality}, "  [ok] quality verify OK (42ms)\n"},
      {"verify failed", ev::VerifyFailed{"boom", 2, Phase::Frontend}, "  [fail] frontend verify FAILED\n"},
      {"host output", ev::HostOutput{"compiling", Phase::PreviewConfirm}, "  │ [PreviewConfirm] compiling\n"},
      {"log", ev::Log{"[docs] 写入 PRD"}, "  [docs] 写入 PRD\n"},
      {"progress", ev::Progress{std::string("waiting…")}, ""},
      {"subtask started", ev::SubtaskStarted{"t1", "contract", Phase::Spec}, ""},
      {"subtask completed", ev::SubtaskCompleted{"t1", true, Phase::Spec}, ""},
      {"usage", ev::TurnUsage{10, 20}, ""},
      {"verify started", ev::VerifyStarted{"npm test", Phase::Quality}, ""},
      {"text", ev::Stream{StreamEvent{StreamEvent::Text{"partial "}}}, "partial "},
      {"tool use", ev::Stream{StreamEvent{StreamEvent::ToolUse{"Write", "src/a.ts", std::nullopt}}},
       "  ● [Write] src/a.ts\n"},
      {"tool result", ev::Stream{StreamEvent{StreamEvent::ToolResult{"  done \n", false}}}, "    [fail] done\n"},
      {"tool result blank", ev::Stream{StreamEvent{StreamEvent::ToolResult{"   \n ", true}}}, ""},
      {"tool result long", ev::Stream{StreamEvent{StreamEvent::ToolResult{long_output, true}}},
       "    [ok] " + std::string(100, 'x') + "\n"},
      {"tool result of lines", ev::Stream{StreamEvent{StreamEvent::ToolResult{"PASS a.test  \nPASS b.test\n", true}}},
       "    [ok] PASS a.test\n         PASS b.test\n"},
      {"tool failure of lines", ev::Stream{StreamEvent{StreamEvent::ToolResult{"exit 1\nno such file", false}}},
       "    [fail] exit 1\n           no such file\n"},
      {"warning", ev::Stream{StreamEvent{StreamEvent::Warning{"slow"}}}, "  [warn] slow\n"},
      {"thinking", ev::Stream{StreamEvent{StreamEvent::Thinking{"hmm"}}}, ""},
      {"intent with team", ev::IntentDecided{"build", "deep", {"architect", "qa-engineer"}, "big job", 0},
       "◆ intent: build (deep) · team: architect, qa-engineer — big job\n"},
      {"intent alone", ev::IntentDecided{"chat", "fast", {}, "small talk", 0}, "◆ intent: chat (fast) — small talk\n"},
      {"plan", ev::PlanPosted{{"s1 · A (architect)", "s2 · B (qa-engineer)", "s3 · C (architect)"}, {"done", "active"}, 1, 3},
       "◆ plan (1/3):\n    [✓] s1 · A (architect)\n    [~] s2 · B (qa-engineer)\n    [ ] s3 · C (architect)\n"},
      {"step status", ev::PlanStepStatus{"s2", "B", "blocked"}, "  [!] s2 B\n"},
      {"critic accepts", ev::CriticVerdict{"qa-engineer", {}, {}, {}, true, {}}, "  [qa-engineer] ✓ accepts\n"},
      {"critic not reviewed",
       ev::CriticVerdict{"qa-engineer", {}, {}, {}, false,
                         agent::state::NotReviewed{agent::state::NotReviewedReason::NoReplyInTime, {}}},
       "  [qa-engineer] – not reviewed (no reply in time)\n"},
      {"critic rejects", ev::CriticVerdict{"architect", {"no auth", "no tests"}, {"  add auth  "}, {}, false, {}},
       "  [architect] ✗ 2 must-fix: no auth\n        fix: add auth\n"},
      {"critic rejects bare", ev::CriticVerdict{"architect", {}, {"   "}, {}, false, {}}, "  [architect] ✗ 0 must-fix: \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_engine_event(c.event), c.printed) << c.name;
}

// Under `--mode auto` the command approves each gate itself: no gate line
// tells the user to go on by hand.
TEST(RunSupportPrinter, AGateTheCommandApprovesItselfAsksNothing) {
  test_support::ScopedLang en(i18n::Lang::En);
  const ev::EngineEvent gate = ev::GateOpened{Gate::DocsConfirm, std::nullopt};
  EXPECT_NE(format_engine_event(gate).find("run `tolvar continue`"), std::string::npos);
  EXPECT_EQ(format_engine_event(gate, EventStyle{.gates_approved_automatically = true}), "");
  EXPECT_EQ(format_engine_event(ev::Log{"[auto] approved"}, EventStyle{.gates_approved_automatically = true}),
            "  [auto] approved\n");
}

// The base's text streams in pieces; a line of another kind never glues
// itself to the end of it.
TEST(RunSupportPrinter, PumpStartsALineAfterStreamedText) {
  test_support::ScopedLang en(i18n::Lang::En);
  std::ostringstream err;
  {
    EventPump pump(err, &format_engine_event);
    agent::events::EventSink sink = pump.sink();
    sink.emit(ev::Stream{StreamEvent{StreamEvent::Text{"Done: "}}});
    sink.emit(ev::Stream{StreamEvent{StreamEvent::Text{"the page is built."}}});
    sink.emit(ev::PhaseCompleted{Phase::Frontend});
    sink.emit(ev::Stream{StreamEvent{StreamEvent::Text{"Next.\n"}}});
    sink.emit(ev::PhaseCompleted{Phase::Backend});
    sink.emit(ev::Stream{StreamEvent{StreamEvent::Text{"tail"}}});
    sink.emit(ev::GateOpened{Gate::PreviewConfirm, std::nullopt});
    pump.finish();
  }
  EXPECT_EQ(err.str(),
            "Done: the page is built.\n  [ok] frontend complete\nNext.\n  [ok] backend complete\n"
            "tail\n[gate]  Gate: preview_confirm — run `tolvar continue` to proceed.\n");
}

TEST(RunSupportPrinter, ToolTextsAreCutByCharactersNotBytes) {
  std::string summary;
  for (int i = 0; i < 120; ++i) summary += "界";
  const std::string printed =
      format_engine_event(ev::Stream{StreamEvent{StreamEvent::ToolUse{"Edit", summary, std::nullopt}}});
  std::string expected = "  ● [Edit] ";
  for (int i = 0; i < 100; ++i) expected += "界";
  EXPECT_EQ(printed, expected + "\n");
}

TEST(RunSupportPrinter, PumpPrintsInOrderAndDropsWhatComesAfterItFinished) {
  std::ostringstream err;
  agent::events::EventSink sink;
  {
    EventPump pump(err, &format_engine_event);
    sink = pump.sink();
    for (int i = 0; i < 50; ++i) sink.emit(ev::Log{fmt::format("line {}", i)});
    sink.emit(ev::Progress{std::nullopt});
    pump.finish();
  }
  sink.emit(ev::Log{"too late"});
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += fmt::format("  line {}\n", i);
  EXPECT_EQ(err.str(), expected);
}

// --- notices ------------------------------------------------------------------------------

TEST(RunSupportNotice, ProviderNoticeOnlyForANamedProvider) {
  agent::state::ProjectConfig config;
  std::ostringstream quiet;
  config.model.provider = "   ";
  model_provider_notice(config, quiet);
  EXPECT_EQ(quiet.str(), "");

  config.model.provider = " open\"ai\\x ";
  std::ostringstream err;
  model_provider_notice(config, err);
  EXPECT_EQ(err.str().rfind("  [config] .tolvarrc [model] provider = \"open\\\"ai\\\\x\" is IGNORED — ", 0), 0U)
      << err.str();
  EXPECT_TRUE(err.str().ends_with("or remove [model] from .tolvarrc to silence this.\n"));
}

TEST(RunSupportNotice, DebugQuoteEscapesControlCharacters) {
  EXPECT_EQ(debug_quote("a\tb\nc\x01"), "\"a\\tb\\nc\\u{1}\"");
}

class SandboxOverride : public ::testing::Test {
 protected:
  void SetUp() override { host::session::codex::set_sandbox_override(std::nullopt); }
  void TearDown() override { host::session::codex::set_sandbox_override(std::nullopt); }
};

TEST_F(SandboxOverride, WorkspaceSettingIsNormalisedAndAnEarlierOverrideWins) {
  TempDir dir;
  write_file(dir.path() / ".tolvarrc", "[codex]\nsandbox_mode = \"DANGER_FULL_ACCESS\"\n");
  apply_codex_sandbox_mode(dir.path());
  EXPECT_EQ(host::session::codex::sandbox_override(), std::optional<std::string>("danger-full-access"));

  host::session::codex::set_sandbox_override(std::string("read-only"));
  apply_codex_sandbox_mode(dir.path());
  EXPECT_EQ(host::session::codex::sandbox_override(), std::optional<std::string>("read-only"));
}

TEST_F(SandboxOverride, NoSettingGivesWorkspaceWrite) {
  TempDir dir;
  apply_codex_sandbox_mode(dir.path());
  EXPECT_EQ(host::session::codex::sandbox_override(), std::optional<std::string>("workspace-write"));
}

// --- summaries ----------------------------------------------------------------------------

PipelineOutcome outcome_with(std::optional<Gate> gate, Phase phase, std::vector<fs::path> artifacts = {}) {
  PipelineOutcome outcome;
  outcome.gate = gate;
  outcome.phase = phase;
  agent::phases::PhaseOutcome group;
  group.artifacts = std::move(artifacts);
  outcome.outcomes.push_back(std::move(group));
  return outcome;
}

// The ending a single-shot run's road makes of `outcome` on a base.
std::optional<RunOutcome> base_ending(const PipelineOutcome& outcome) {
  return agent::road::pipeline_outcome(outcome, true);
}

// A gate that passed on a delivered run, as its outcome records it.
PipelineOutcome delivered_passing() {
  PipelineOutcome outcome = outcome_with(std::nullopt, Phase::Delivery);
  outcome.quality = agent::quality::GateVerdict{"92", true, {}};
  return outcome;
}

TEST(RunSupportSummary, AQualityBlockWithNoReportSaysNothingWasCheckedAndWhatToRun) {
  test_support::ScopedLang en(i18n::Lang::En);
  std::ostringstream out;
  const PipelineOutcome held =
      outcome_with(std::nullopt, Phase::Quality, {"/work/p/output/p-quality-gate.md", "/elsewhere/x.md"});
  print_run_summary(out, "/work/p", "LABEL", held, base_ending(held));
  EXPECT_EQ(out.str(),
            "Tolvar — pipeline stopped before delivery (quality gate blocked — see the quality report).\n"
            "  workspace: /work/p\n"
            "  runtime: LABEL\n"
            "  final phase: quality | active gate: none\n"
            "  artifacts:\n"
            "    - output/p-quality-gate.md\n"
            "    - /elsewhere/x.md\n"
            "\n"
            "Not checked: the quality gate did not run on this build — nothing here is a verified delivery.\n"
            "Nothing was delivered. Fix these, then run `tolvar continue` to check again and deliver.\n");
}

TEST(RunSupportSummary, ADeliveryNoGateJudgedIsNeverComplete) {
  test_support::ScopedLang en(i18n::Lang::En);
  const PipelineOutcome unjudged = outcome_with(std::nullopt, Phase::Delivery);
  std::ostringstream out;
  print_run_summary(out, "/r", "L", unjudged, base_ending(unjudged), "shop");
  EXPECT_TRUE(out.str().starts_with("Tolvar — build finished — quality gate not checked.\n")) << out.str();
  EXPECT_EQ(out.str().find("Delivery complete"), std::string::npos) << out.str();
  EXPECT_EQ(agent::road::outcome_error(*base_ending(unjudged), "run"),
            "`tolvar run` ended without a quality gate run on the build — nothing was checked");
}

TEST(RunSupportSummary, NextStepsFollowTheGate) {
  test_support::ScopedLang en(i18n::Lang::En);
  struct Case {
    std::optional<Gate> gate;
    Phase phase;
    std::string headline;
    std::string steps;
  };
  const std::vector<Case> cases = {
      {std::nullopt, Phase::Delivery, "pipeline complete",
       "\nDelivery complete. The proof pack lives in `release/`.\nRun `tolvar report` if you want to refresh the "
       "compliance mapping.\nNext: `tolvar verify --runtime`\nNext: `tolvar report --review`\n"},
      {Gate::Clarify, Phase::Research, "pipeline paused",
       "\nThere are no clarifying questions to answer this time. Go on with:\n"
       "  tolvar continue       # research and the three documents follow\n"
       "  tolvar revise \"…\"     # add to the requirement first\n"},
      {Gate::DocsConfirm, Phase::DocsConfirm, "pipeline paused",
       "\nReview the three core docs, then run:\n  tolvar continue       # approve and advance\n"
       "  tolvar revise \"…\"     # request changes inside the gate\n"},
      {Gate::PreviewConfirm, Phase::PreviewConfirm, "pipeline paused",
       "\nVerify the preview matches the UIUX doc, then run:\n"
       "  tolvar continue       # approve and advance to backend / quality / delivery\n"
       "  tolvar revise \"…\"     # request changes inside the gate\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    const PipelineOutcome outcome = c.gate ? outcome_with(c.gate, c.phase) : delivered_passing();
    print_run_summary(out, "/r", "L", outcome, base_ending(outcome), "shop");
    EXPECT_TRUE(out.str().starts_with("Tolvar — " + c.headline + ".\n")) << out.str();
    // No block wrote a file here: the list says so instead of heading nothing.
    EXPECT_TRUE(out.str().ends_with("  artifacts: none yet\n" + c.steps)) << out.str();
    // Paused at clarify, research has not run: it is the next phase, not the last.
    const std::string phase_line = c.gate == Gate::Clarify ? "  paused at gate: clarify | next phase: research\n"
                                                           : "  final phase: ";
    EXPECT_NE(out.str().find(phase_line), std::string::npos) << out.str();
  }
}

// The closing lines and the event lines follow the process language; the
// phase and gate names in them are identifiers and stay as they are.
TEST(RunSupportSummary, ClosingAndEventLinesFollowTheLanguage) {
  struct Case {
    i18n::Lang lang;
    std::string paused_head;
    std::string gate_line;
    std::string docs_steps;
    std::string delivered;
    std::string phase_line;
  };
  const std::vector<Case> cases = {
      {i18n::Lang::ZhCn, "Tolvar — 流水线已暂停。\n  工作区：/r\n  运行时：L\n  最终阶段：docs_confirm | 当前关卡：docs_confirm\n",
       "\n[gate]  关卡：docs_confirm —— 运行 `tolvar continue` 继续。\n", "\n审阅三份核心文档，然后运行：\n  tolvar continue ",
       "\n交付完成。证据包位于 `release/`。\n", "> 阶段：spec\n"},
      {i18n::Lang::ZhTw, "Tolvar — 流水線已暫停。\n  工作區：/r\n  執行環境：L\n  最終階段：docs_confirm | 目前關卡：docs_confirm\n",
       "\n[gate]  關卡：docs_confirm —— 執行 `tolvar continue` 繼續。\n", "\n審閱三份核心文件，然後執行：\n  tolvar continue ",
       "\n交付完成。證據包位於 `release/`。\n", "> 階段：spec\n"},
  };
  for (const auto& c : cases) {
    ScopedLang lang(c.lang);
    const std::string name(i18n::code(c.lang));
    std::ostringstream paused;
    print_run_summary(paused, "/r", "L", outcome_with(Gate::DocsConfirm, Phase::DocsConfirm), std::nullopt, "shop");
    EXPECT_TRUE(paused.str().starts_with(c.paused_head)) << name << "\n" << paused.str();
    EXPECT_NE(paused.str().find(c.docs_steps), std::string::npos) << name << "\n" << paused.str();
    std::ostringstream delivered;
    print_run_summary(delivered, "/r", "L", delivered_passing(), base_ending(delivered_passing()), "shop");
    EXPECT_NE(delivered.str().find(c.delivered), std::string::npos) << name << "\n" << delivered.str();
    EXPECT_EQ(format_engine_event(ev::GateOpened{Gate::DocsConfirm, std::nullopt}), c.gate_line) << name;
    EXPECT_EQ(format_engine_event(ev::PhaseStarted{Phase::Spec}), c.phase_line) << name;
    for (const std::string_view english : {"pipeline", "workspace:", "final phase", "Review the", "Delivery complete",
                                       "run `tolvar continue` to proceed", "artifacts:"}) {
      EXPECT_EQ((paused.str() + delivered.str()).find(english), std::string::npos) << name << ": " << english;
    }
  }
}

TEST(RunSupportSummary, DocumentsLaneEndIsALeanTaskNotAQualityBlock) {
  ScopedLang en(i18n::Lang::En);
  const PipelineOutcome documents = outcome_with(std::nullopt, Phase::DocsConfirm, {"/r/output/r-prd.md"});
  EXPECT_TRUE(is_documents_lane_end(documents));
  EXPECT_FALSE(is_documents_lane_end(outcome_with(std::nullopt, Phase::Quality)));
  EXPECT_FALSE(is_documents_lane_end(outcome_with(Gate::DocsConfirm, Phase::DocsConfirm)));
  std::ostringstream out;
  EXPECT_EQ(base_ending(documents), std::nullopt);
  print_runner_report(out, "/r", "L", documents, base_ending(documents), "r");
  EXPECT_EQ(out.str(),
            "Tolvar — lean task complete (no release proof-pack — this was a small-scope change).\n"
            "  workspace: /r\n  runtime: L\n  final phase: docs_confirm\n  artifacts:\n    - output/r-prd.md\n");
}

TEST(RunSupportSummary, ContinuousOutcomes) {
  ScopedLang en(i18n::Lang::En);
  std::ostringstream stopped;
  print_continuous_outcome(stopped, "/r", "L", "build a shop", BlockOutcome{block_outcome::Stopped{"no sources"}},
                           agent::road::stopped_outcome("no sources", true));
  EXPECT_EQ(stopped.str(),
            "Tolvar — pipeline stopped before delivery: no sources\n  workspace: /r\n  runtime: L\n"
            "\nNot passed — the run stopped before anything could be judged: no sources\n"
            "Next: `tolvar verify`\n"
            "Next: `tolvar report --review`\n");

  std::ostringstream paused;
  print_continuous_outcome(paused, "/r", "L", "build a shop", BlockOutcome{block_outcome::Paused{Gate::PreviewConfirm}},
                           std::nullopt);
  EXPECT_NE(paused.str().find("  final phase: preview_confirm | active gate: preview_confirm\n"), std::string::npos);

  std::ostringstream finished;
  RunOutcome delivered;
  delivered.verdict = agent::state::RunVerdict::Passed;
  delivered.gate_ran = delivered.reached_delivery = delivered.delivered = true;
  delivered.score = "95";
  print_continuous_outcome(finished, "/r", "L", "build a shop", BlockOutcome{block_outcome::LaneFinished{}}, delivered);
  EXPECT_TRUE(finished.str().starts_with("Tolvar — pipeline complete.\n")) << finished.str();
  EXPECT_NE(finished.str().find("Delivery complete."), std::string::npos);
}

TEST(RunSupportSummary, APlanModeSkipReportsTheWorkspaceAtItsRecordedPhaseWithoutDelivery) {
  ScopedLang en(i18n::Lang::En);
  test_support::TempDir dir;
  agent::state::WorkflowState state;
  state.phase = "docs_confirm";
  state.active_gate = "docs_confirm";
  state.requirement = "build a shop";
  agent::state::save_workflow_state(dir.path(), state);

  std::ostringstream out;
  print_continuous_outcome(out, dir.path(), "L", "build a shop", BlockOutcome{block_outcome::PlanSkipped{}},
                           std::nullopt);
  EXPECT_EQ(out.str(), fmt::format("Tolvar — [plan] Plan mode (read-only): spec/frontend/backend not executed — no "
                                   "real code written.\n  workspace: {}\n  runtime: L\n  final phase: docs_confirm\n"
                                   "  artifacts: none yet\n",
                                   dir.path().string()));
}

TEST(RunSupportRequirement, BlankRecordedRequirementIsRefused) {
  test_support::ScopedLang en(i18n::Lang::En);
  EXPECT_EQ(recorded_requirement("  keep  "), "  keep  ");
  try {
    (void)recorded_requirement(" \t ");
    FAIL() << "a blank requirement was accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("no requirement recorded in .tolvar/workflow-state.json"));
  }
}

}  // namespace
}  // namespace tolvar::app::commands
