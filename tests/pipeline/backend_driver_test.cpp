// The preview-to-delivery driver end to end on a temporary project: offline,
// with a scripted base that writes nothing, with one that writes code but
// fails the gate, and the quality phase's unreadable gate file.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "agent/pipeline/backend_phase.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/quality_phase.hpp"
#include "agent/quality/quality_gate.hpp"
#include "agent/quality/backend_notes.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "pipeline_support.hpp"
#include "i18n/catalog.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

using test_support::read_file;
using test_support::write_file;
using testing::EventLog;
using testing::offline_scripted;
using testing::reply_rule;
using testing::scripted;
using testing::ScriptedRuntime;

// Runs the stretch from the confirmed preview to delivery against a temporary project, then checks
// what it left in the project files, the recorded workflow state and the event log. The fixture
// seeds a state waiting at the preview gate, and a test picks the base runtime that its runner
// talks to. Where the run ends depends on that base: offline it reaches delivery with a failed
// gate, while a live one stops at the backend phase without source or at the quality phase when
// the gate fails. Two tests call the quality phase's functions directly, where evaluating the gate
// has to come before finishing the phase.
constexpr std::string_view kRequirement = "做一个在线商城：商品、购物车、下单和登录，带后端接口和数据库";

// Matched as a line prefix, and in Chinese because the fixture pins that language.
constexpr std::string_view kFailLine = "[fail] 未产出任何真实代码文件 —— 流水线停止，未交付。";

class BackendDriver : public ::testing::Test {
 protected:
  // Saves the seed state before a test body runs, so the driver finds a project already waiting at
  // preview_confirm. Slug and requirement equal the ones runner() passes.
  BackendDriver() {
    state::WorkflowState at_gate;
    at_gate.phase = "preview_confirm";
    at_gate.active_gate = "preview_confirm";
    at_gate.slug = "shop";
    at_gate.requirement = std::string(kRequirement);
    at_gate.last_transition_at = "2024-01-01T00:00:00Z";
    at_gate.spec_version = std::string(state::kSpecVersion);
    state::save_workflow_state(root(), at_gate);
  }

  // Valid for the fixture's lifetime, since project_ owns the directory.
  const std::filesystem::path& root() const { return project_.root(); }

  // The runner reports into log_, so a test reads the events there after the call. The runtime is
  // shared, which lets a test keep its own pointer and ask later which requests were made.
  AgentRunner runner(std::shared_ptr<const runtime::Runtime> runtime) {
    return testing::make_runner(root(), log_, std::move(runtime), {.slug = "shop", .requirement = std::string(kRequirement)});
  }

  // Returns the text of the newest run, as the log holds one JSON record per line. Trailing line
  // feeds are passed over first; otherwise the backward search would stop at the break after the
  // last record instead of the one before it. A file with no record gives an empty string, so the
  // callers' searches fail.
  std::string last_run_record() const {
    const std::string all = read_file(root() / ".tolvar" / "runs.jsonl");
    const auto lines_end = all.find_last_not_of('\n');
    if (lines_end == std::string::npos) return {};
    const auto start = all.rfind('\n', lines_end);
    return all.substr(start == std::string::npos ? 0 : start + 1, lines_end + 1);
  }

  // EXPECT is used because ASSERT cannot return from a function with a result. If the state is
  // missing, a default one goes back, so the caller's comparisons still run without reading an
  // empty optional.
  state::WorkflowState recorded_state() const {
    auto state = state::read_workflow_state(root());
    EXPECT_TRUE(state.has_value());
    return state.value_or(state::WorkflowState{});
  }

  // Looks at the whole tree, as a marker sits beside the output it belongs to. The match is on the
  // path text, so any name containing .DEGRADED counts.
  bool any_degraded_marker() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
      if (entry.path().string().find(".DEGRADED") != std::string::npos) return true;
    return false;
  }

  // Later events overwrite earlier ones, which leaves the block the run ended with. Empty when no
  // block was completed.
  std::optional<events::BlockComplete> last_block_complete() const {
    std::optional<events::BlockComplete> last;
    for (const auto& event : log_.all())
      if (const auto* done = std::get_if<events::BlockComplete>(&event)) last = *done;
    return last;
  }

  // Members are destroyed in reverse order, so the directory outlives the log and the language
  // setting.
  testing::TempProject project_;
  test_support::ScopedLang lang_{i18n::Lang::ZhCn};
  EventLog log_;
};

TEST_F(BackendDriver, OfflineGreenfieldRunsToDeliveryWithoutPassingTheGate) {
  auto offline = offline_scripted();
  const auto outcome = run_backend_to_delivery(runner(offline), true);

  EXPECT_EQ(outcome.phase, state::Phase::Delivery);
  EXPECT_FALSE(outcome.gate.has_value());
  // Offline means that the runtime is not asked at all, even though the review's wait line below
  // is still logged.
  EXPECT_TRUE(offline->requests().empty());
  EXPECT_FALSE(log_.has_line_starting("[backend] 底座正在实现后端"));
  EXPECT_FALSE(log_.has_line_starting("[fail]"));
  EXPECT_TRUE(log_.has_line_starting("[wait] 正在做交付前的资深代码评审（找真实缺陷）…"));
  const auto gate = quality::scan_quality_gate_json(read_file(root() / "output" / "shop-quality-gate.json"));
  // The gate fails here and the run still ends in delivery; the live run further down is held at
  // quality by the same verdict.
  EXPECT_FALSE(gate.passed);
  // The score is read back from the report, so the test ties the log line to the file without
  // fixing a number that changes with the checks.
  EXPECT_TRUE(log_.has_line_starting("质量门结果：" + gate.score + "/100 · 未通过 [fail]")) << gate.score;

  // With no worker to write notes, the scaffold stands in their place, byte for byte.
  EXPECT_EQ(read_file(root() / "output" / "shop-backend-notes.md"), quality::backend_notes_scaffold("shop"));
  const std::string audit = read_file(root() / ".tolvar" / "audit" / "tool-calls.jsonl");
  EXPECT_NE(audit.find("QK-CODE-003"), std::string::npos);
  EXPECT_NE(audit.find("quality report written"), std::string::npos);
  EXPECT_NE(audit.find("proof pack assembled"), std::string::npos);
  EXPECT_NE(read_file(root() / "output" / "shop-quality-gate.json").find("\"passed\": false"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(root() / "output" / "shop-delivery-notes.md"));

  // The pack's full name is not fixed here, so prefix and extension identify it.
  bool pack = false;
  for (const auto& entry : std::filesystem::directory_iterator(root() / "release"))
    pack = pack || (entry.path().filename().string().starts_with("proof-pack-shop-") &&
                    entry.path().extension() == ".zip");
  EXPECT_TRUE(pack);

  const auto state = recorded_state();
  EXPECT_EQ(state.phase, "delivery");
  EXPECT_EQ(state.note, "Pipeline complete.");
  EXPECT_EQ(state.active_gate, "");
  const std::string record = last_run_record();
  EXPECT_NE(record.find("\"final_phase\":\"delivery\""), std::string::npos) << record;
  // Reaching delivery does not turn the verdict around: the run record keeps the failed gate.
  EXPECT_NE(record.find("\"quality_passed\":false"), std::string::npos) << record;
  EXPECT_FALSE(any_degraded_marker());
  // The lock has to be gone once the driver returns, on finished and stopped runs alike.
  EXPECT_FALSE(std::filesystem::exists(state::run_lock_path(root())));
  // Stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(last_block_complete().has_value());
  EXPECT_EQ(*last_block_complete(), (events::BlockComplete{std::nullopt, state::Phase::Delivery}));
}

TEST_F(BackendDriver, BaseThatWritesNoSourceStopsAtTheRealSourceGate) {
  // The rule carries a reply and no effect, so the base claims to be done while the project stays
  // without source.
  auto base = scripted({reply_rule("", "Done.")});
  const auto outcome = run_backend_to_delivery(runner(base), true);

  EXPECT_EQ(outcome.phase, state::Phase::Backend);
  EXPECT_TRUE(log_.has_line_starting("[backend] 底座正在实现后端（路由、数据库、认证、测试）..."));
  EXPECT_TRUE(log_.has_line_starting(kFailLine));
  // The stop comes before the quality phase, so no score may be announced.
  EXPECT_FALSE(log_.has_line_containing("质量门结果"));
  // The stopped phase is what gets recorded, not the last one planned.
  EXPECT_EQ(recorded_state().phase, "backend");
  const std::string record = last_run_record();
  EXPECT_NE(record.find("\"final_phase\":\"backend\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"quality_passed\":false"), std::string::npos);
  EXPECT_NE(record.find("\"artifact_count\":0"), std::string::npos);
  // The build left nothing real: the backend output is marked degraded.
  EXPECT_TRUE(any_degraded_marker());
  const std::string verify = read_file(root() / ".tolvar" / "audit" / "verify.jsonl");
  EXPECT_NE(verify.find("real-source-present"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(state::run_lock_path(root())));
  EXPECT_EQ(*last_block_complete(), (events::BlockComplete{std::nullopt, state::Phase::Backend}));
}

TEST_F(BackendDriver, FailingGateBlocksALiveRunAtQualityAndKeepsTheWorkersNotes) {
  const std::string notes = "# Backend notes\n\nExpress server in src/server.ts, routes /api/items.\n";
  ScriptedRuntime::Rule build = reply_rule("Implement the backend now.", "Implemented.");
  // Runs when the build prompt is answered and plays the worker's file writes. The notes are
  // captured by copy; root() is reached through this.
  build.effect = [this, notes](const runtime::CompletionRequest&) {
    write_file(root() / "src" / "server.ts", "import express from 'express';\nconst app = express();\n");
    write_file(root() / "output" / "shop-backend-notes.md", notes);
  };
  // Both documents must exist before the run: one planned endpoint and one open acceptance
  // criterion.
  write_file(root() / "output" / "shop-architecture.md", "# Architecture\n\n## API\n\n| GET | /api/items |\n");
  write_file(root() / "output" / "shop-prd.md", "# PRD\n\n## Acceptance\n\n- [ ] items are listed\n");
  auto base = scripted({build, reply_rule("", "ok")});
  const auto outcome = run_backend_to_delivery(runner(base), true);

  EXPECT_EQ(outcome.phase, state::Phase::Quality);
  EXPECT_FALSE(log_.has_line_starting("[fail] 未产出"));
  const auto gate = quality::scan_quality_gate_json(read_file(root() / "output" / "shop-quality-gate.json"));
  EXPECT_FALSE(gate.passed);
  EXPECT_TRUE(log_.has_line_starting("质量门结果：" + gate.score + "/100 · 未通过 [fail]")) << gate.score;
  const std::string blocked = i18n::t_args("quality.gate_blocked", {gate.score});
  // An empty text is a prefix of every line, so without this check the next one could pass for
  // nothing.
  ASSERT_FALSE(blocked.empty());
  EXPECT_TRUE(log_.has_line_starting(blocked));
  // Notes the worker wrote must survive unchanged, unlike the offline run, where the scaffold is
  // expected.
  EXPECT_EQ(read_file(root() / "output" / "shop-backend-notes.md"), notes);
  EXPECT_FALSE(std::filesystem::exists(root() / "output" / "shop-backend-notes.md.DEGRADED"));
  EXPECT_EQ(recorded_state().phase, "quality");
  const std::string record = last_run_record();
  EXPECT_NE(record.find("\"final_phase\":\"quality\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"artifact_count\":0"), std::string::npos);
  // A blocked gate ends the run ahead of delivery, so not even the release directory is made.
  EXPECT_FALSE(std::filesystem::exists(root() / "release"));
  EXPECT_EQ(*last_block_complete(), (events::BlockComplete{std::nullopt, state::Phase::Quality}));
}

TEST_F(BackendDriver, GateFileLostAfterWritingIsNeverAPass) {
  auto base = scripted({reply_rule("", "ok")});
  const auto live_runner = runner(base);
  // Writes the report that the finish step will look for. The file is removed between the two
  // calls, which leaves an outcome naming a file that is gone.
  const PhaseOutcome gate = evaluate_quality_gate_step(live_runner);
  // Guards the index below; the first artifact is the one the finish step reads its verdict from.
  ASSERT_EQ(gate.artifacts.size(), 2u);
  std::filesystem::remove(gate.artifacts[0]);

  const auto decision = finish_quality_phase(live_runner, true, gate, default_stretch_services(), {});
  EXPECT_FALSE(decision.passed);
  EXPECT_TRUE(decision.blocked);
  EXPECT_TRUE(log_.has_line_starting(i18n::t_args("quality.gate_unreadable", {gate.artifacts[0].string()})));
  // With no report to read, the score is shown as a question mark and the run is held.
  EXPECT_TRUE(log_.has_line_starting(i18n::t_args("quality.gate_blocked", {"?"})));
  EXPECT_FALSE(log_.has_line_containing("PASSED"));
}

// The counterpart of the lost file: this outcome names no artifact, so there is no verdict to wait
// for, and the phase passes without a log line.
TEST_F(BackendDriver, GateThatWroteNoReportDoesNotHoldTheRun) {
  auto base = scripted({reply_rule("", "ok")});
  PhaseOutcome no_report;
  no_report.phase = state::Phase::Quality;
  const auto decision = finish_quality_phase(runner(base), true, no_report, default_stretch_services(), {});
  EXPECT_TRUE(decision.passed);
  EXPECT_FALSE(decision.blocked);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(BackendDriver, OfflineDocsOnlyLaneSkipsBackendWorkAndDelivery) {
  StretchServices services = default_stretch_services();
  // Ignores the requirement, so the shop text is still treated as documents only. The lane lists
  // no backend, quality or delivery phase.
  services.classify = [](std::string_view) {
    return Lane{{state::Phase::Research, state::Phase::Docs, state::Phase::DocsConfirm}, team::TaskKind::DocsOnly};
  };
  auto offline = offline_scripted();
  const auto outcome = run_backend_to_delivery(runner(offline), true, services);

  // The run counts as delivered although the delivery work is skipped.
  EXPECT_EQ(outcome.phase, state::Phase::Delivery);
  EXPECT_FALSE(log_.has_line_starting("[backend] Worker"));
  EXPECT_TRUE(log_.has_line_starting("[plan] 任务类型 docs_only 无后端实现 — 跳过后端构建校验、代码评审与接口验收。"));
  EXPECT_TRUE(log_.has_line_starting("[plan] docs_only — 跳过 delivery 阶段（小改/重构无需交付物料包）"));
  EXPECT_FALSE(log_.has_line_starting("[fail] 未产出"));
  // Of the stretch only the quality phase runs: the skipped backend and
  // delivery are not announced as started.
  EXPECT_EQ(log_.of<events::PhaseStarted>(), std::vector<events::PhaseStarted>{{state::Phase::Quality}});
  EXPECT_FALSE(std::filesystem::exists(root() / "release"));
  const auto state = recorded_state();
  EXPECT_EQ(state.phase, "delivery");
  EXPECT_EQ(state.note, "Pipeline complete.");
}

}  // namespace
}  // namespace tolvar::agent::pipeline
