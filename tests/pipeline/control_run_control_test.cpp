/*
 * Exercises the entry points that start or continue a run, both directly and through run_pipeline.
 * Direct calls throw when refused, whereas run_pipeline turns the same refusals into one log line
 * with the aborted marker. Many tests compare the project before and after, or look for the lock
 * and state file, because a refused start must leave the workspace as it was and a finished one
 * must free it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/run_control.hpp"
#include "agent/pipeline/worker_errors.hpp"
#include "agent/state/errors.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "i18n/catalog.hpp"
#include "runtime/offline.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using state::Gate;
using state::Phase;
using test_support::ScopedLang;
using testing::error_rule;
using testing::reply_rule;

// Every file under the root with its content, to tell that nothing changed.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  // Only regular files are listed, so a newly created empty directory does not show up as a
  // difference.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files.emplace_back(fs::relative(entry.path(), root).string(), test_support::read_file(entry.path()));
  // Directory iteration has no fixed order, so two snapshots of the same tree are comparable only
  // after sorting.
  std::sort(files.begin(), files.end());
  return files;
}

// The lock of a live run of another process (pid 1 always runs).
void hold_lock_elsewhere(const fs::path& root) {
  // Host and boot identity must match this machine. Otherwise the process number says nothing
  // about a local process and the lock could be taken for a stale one.
  test_support::write_file(state::run_lock_path(root),
                           fmt::format("pid=1 host={} ts=0 boot={}\n", state::current_host_name(), state::boot_id()));
}

class ControlRunControl : public ::testing::Test {
 protected:
  // The configuration sets no slug, so output names follow this folder, as in
  // shop-execution-plan.md.
  testing::TempProject project{{.folder = "shop", .cleared = {}}};
  // Initialised from the member above, so the declaration order of the two must stay.
  const fs::path root = project.root();
  // Expected messages are compared word for word in Chinese, so the language is pinned instead of
  // taken from the environment.
  ScopedLang lang{i18n::Lang::ZhCn};
  testing::EventLog recorder;

  RunnerConfig config(state::TrustMode trust = state::TrustMode::Guarded) const {
    RunnerConfig c;
    c.project_root = root;
    c.requirement = "把首页按钮改成蓝色";
    c.trust = trust;
    return c;
  }
  AgentRunner offline_runner(state::TrustMode trust = state::TrustMode::Guarded) const {
    AgentRunner r = new_runner(config(trust));
    r.events = recorder.sink();
    return r;
  }
  // Saves a state as an earlier run would leave it when it stopped at a gate, so a test can
  // approve the same gate or a different one.
  void record_gate(std::string_view gate) const {
    state::WorkflowState s;
    s.phase = "docs_confirm";
    s.active_gate = std::string(gate);
    s.last_transition_at = "2024-01-01T00:00:00Z";
    s.spec_version = "TOLVAR_HOST_SPEC_V1";
    state::save_workflow_state(root, s);
  }
};

TEST_F(ControlRunControl, GateMismatchRefusesWithTheExactTextAndSendsNothing) {
  record_gate("docs_confirm");
  const AgentRunner runner = offline_runner(state::TrustMode::Auto);
  // Taken after the gate is recorded, so the baseline contains the state file and would reveal a
  // rewrite of it.
  const auto before = snapshot(root);
  try {
    run_gates_auto(runner, Gate::PreviewConfirm, false);
    // Reached only if no exception came. Without it the test would pass when the mismatch is
    // silently accepted.
    FAIL() << "expected the gate mismatch";
  } catch (const InvalidDataError& error) {
    EXPECT_STREQ(error.what(),
                 "gate mismatch: you approved `preview_confirm` but the workflow state is at `docs_confirm`. Run "
                 "`tolvar continue` to advance from the actual gate, or `tolvar rollback latest` to undo.");
    EXPECT_EQ(error_kind(error), ErrorKind::InvalidData);
  }
  EXPECT_TRUE(recorder.all().empty());
  EXPECT_EQ(snapshot(root), before);
}

TEST_F(ControlRunControl, StartErrorIsTheBusyTextOrTheStartFailure) {
  EXPECT_EQ(describe_pipeline_start_error(WouldBlockError("busy")), i18n::t("run.busy_reopen"));
  // The cause list is joined to the message with a colon: "cannot write workflow-state.json" plus
  // "No space left on device" gives the middle of the expected text.
  EXPECT_EQ(describe_pipeline_start_error(Error("cannot write workflow-state.json", {"No space left on device"})),
            "[warn] 流水线启动失败：cannot write workflow-state.json: No space left on device\n  请检查：工作目录是否可写？"
            "磁盘空间是否充足？");
}

TEST_F(ControlRunControl, LightOfflineRunsThreePhasesAndRecordsTheRunOnce) {
  const AgentRunner runner = offline_runner();
  const PipelineOutcome outcome = run_light(runner, false);

  EXPECT_EQ(outcome.phase, Phase::Quality);
  EXPECT_FALSE(outcome.gate.has_value());
  // The size is asserted first because the next lines index all three outcomes.
  ASSERT_EQ(outcome.outcomes.size(), 3U);
  EXPECT_EQ(outcome.outcomes[0].phase, Phase::Spec);
  EXPECT_EQ(outcome.outcomes[1].phase, Phase::Frontend);
  EXPECT_EQ(outcome.outcomes[2].phase, Phase::Quality);

  const auto state = state::read_workflow_state(root);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->phase, "quality");
  // An empty gate means that the run is finished and nothing waits for approval.
  EXPECT_EQ(state->active_gate, "");
  EXPECT_EQ(state->note, "Light pipeline complete.");

  const std::string runs = test_support::read_file(root / ".tolvar" / "runs.jsonl");
  // One newline means one history record for the whole run, not one for each of the three phases.
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1);
  EXPECT_NE(runs.find("\"final_phase\":\"quality\""), std::string::npos);

  // Offline, the run keeps quiet about its light steps. The next test shows that the same
  // announcements do appear with a base.
  for (const auto& line : recorder.lines()) EXPECT_FALSE(line.starts_with("[light]")) << line;
  EXPECT_TRUE(runner.degraded->snapshot().empty());
  EXPECT_EQ(recorder.of<events::RunStarted>().size(), 1U);
  const auto stops = recorder.of<events::BlockComplete>();
  ASSERT_EQ(stops.size(), 1U);
  EXPECT_EQ(stops[0], (events::BlockComplete{std::nullopt, Phase::Quality}));
  // The stop event must come last, so that a listener which stops at it has missed nothing.
  EXPECT_EQ(recorder.all().back(), (events::EngineEvent{stops[0]}));
  EXPECT_FALSE(fs::exists(state::run_lock_path(root)));
}

TEST_F(ControlRunControl, LightWithABaseThatGivesNothingDegradesPlanAndImplementation) {
  // The empty pattern applies to every request, so both the plan and the implementation get the
  // error.
  auto base = testing::scripted({error_rule("", "connection reset")});
  AgentRunner runner = offline_runner();
  runner.runtime = base;
  run_light(runner, true);
  const auto logs = recorder.lines();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "[light] 生成精简实现计划（直接定位最小改动）…"), logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "[light] 直接实现这个小改动…"), logs.end());
  // Spec and frontend are listed in the order they ran. The failures are recorded but don't stop
  // the run, which still reaches its closing note.
  EXPECT_EQ(runner.degraded->snapshot(), (std::vector<std::string>{"spec", "frontend"}));
  EXPECT_TRUE(fs::exists(root / "output"));
  EXPECT_EQ(state::read_workflow_state(root)->note, "Light pipeline complete.");
}

TEST_F(ControlRunControl, LightWithABasePlanKeepsThePlanItWrote) {
  const std::string plan = "# Plan\n\n- edit src/Home.tsx: button colour token\n" + std::string(300, '.');
  // The plan request has its own rule, and the empty pattern behind it serves the remaining
  // requests. The plan and the implementation can therefore get different replies.
  auto base = testing::scripted({
      reply_rule("Trivial change: ", plan), reply_rule("", "changed the button")});
  AgentRunner runner = offline_runner();
  runner.runtime = base;
  run_light(runner, true);
  const auto written = test_support::read_file(root / "output" / "shop-execution-plan.md");
  EXPECT_NE(written.find("edit src/Home.tsx"), std::string::npos);
  // An empty list shows that the base's plan was accepted and not replaced by a fallback.
  EXPECT_EQ(runner.degraded->snapshot(), std::vector<std::string>{});
}

TEST_F(ControlRunControl, LightImplementationAsksForTheSmallChangeAloneInEnglish) {
  // A base that keeps a goal would otherwise get the whole-build "/goal" directive.
  testing::ScriptedRuntime::Options options;
  options.capabilities.persistent_goal = true;
  auto base = testing::scripted({reply_rule("", "added the route")}, options);
  AgentRunner runner = offline_runner();
  runner.runtime = base;
  // The interface language is still Chinese in this test, so the English opening expected below
  // does not come from that setting.
  runner.requirement = "add a GET /api/health route";
  run_light(runner, true);
  // Kept as a local copy because the iterator and the string reference below point into it.
  const std::vector<runtime::CompletionRequest> requests = base->requests();
  // The implementation request is recognised by its system prompt, not by position, so extra
  // requests before it do no harm. A request without a system prompt is passed over.
  const auto implement = std::find_if(requests.begin(), requests.end(), [](const runtime::CompletionRequest& r) {
    return r.system && r.system->find(kLightImplementSystem) != std::string::npos;
  });
  ASSERT_NE(implement, requests.end());
  const std::string& system = *implement->system;
  EXPECT_TRUE(system.starts_with("Make only this small change: \"add a GET /api/health route\".")) << system;
  // These words belong to the full build's instructions. Finding one would mean that the small
  // change was sent out with the larger task attached.
  for (const char* absent : {"/goal", "商业级", "uiux.md", "architecture.md", "execution-plan.md"})
    EXPECT_EQ(system.find(absent), std::string::npos) << absent;
}

TEST_F(ControlRunControl, LightWhileAnotherRunHoldsTheLockChangesNothing) {
  hold_lock_elsewhere(root);
  const auto before = snapshot(root);
  // Called directly, the lock conflict arrives as an exception. The following test meets the same
  // conflict through run_pipeline, which does not let it escape.
  EXPECT_THROW(run_light(offline_runner(), false), state::AlreadyExistsError);
  EXPECT_TRUE(recorder.all().empty());
  EXPECT_EQ(snapshot(root), before);
}

TEST_F(ControlRunControl, BlockWhileAnotherRunHoldsTheLockReportsTheLockAndWritesNoState) {
  hold_lock_elsewhere(root);
  const auto before = snapshot(root);
  // The three blocks begin a run in different ways, but each has to meet the lock before its own
  // work starts.
  for (const Block block : {Block{block::Initial{}}, Block{block::Clarify{}}, Block{block::Light{}}}) {
    // A fresh log for each block keeps the count of exactly one event meaningful.
    testing::EventLog events;
    run_pipeline(config(), std::nullopt, events.sink(), block);
    const auto seen = events.all();
    ASSERT_EQ(seen.size(), 1U);
    // The marker is stripped by the same helper that listeners can use, so this also checks that
    // the line is recognisable as an abort.
    const auto reason = events::block_aborted_reason(std::get<events::Log>(seen[0]).text);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->starts_with("本轮已中止：另一个 run 正占用该工作区（底座 offline）。\n")) << *reason;
    EXPECT_EQ(snapshot(root), before);
  }
}

TEST_F(ControlRunControl, UnbuildableRuntimeSendsOnlyTheInitFailure) {
  // Injected in place of the normal builder, so the failure needs no broken installation and its
  // text is known exactly.
  const BrainBuilder failing = [](const std::optional<std::string>&, const fs::path&) -> std::unique_ptr<runtime::Runtime> {
    throw Error("codex: provider misconfigured");
  };
  run_pipeline(config(), std::string("codex"), recorder.sink(), block::Initial{}, {}, failing);
  const auto seen = recorder.all();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(std::get<events::Log>(seen[0]).text,
            std::string(events::kBlockAbortedMarker) +
                i18n::t_args("worker.init_failed", {"codex", "codex: provider misconfigured"}));
  // The runtime is built before the first state is written, so a failed build leaves no trace of a
  // run that never began.
  EXPECT_FALSE(fs::exists(state::workflow_state_path(root)));
}

TEST_F(ControlRunControl, UnknownBackendCannotStart) {
  // Here the normal builder rejects the name, and the failure reaches the user in the same form as
  // with the injected builder.
  run_pipeline(config(), std::string("no-such-base"), recorder.sink(), block::Light{});
  const auto logs = recorder.lines();
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_TRUE(logs[0].starts_with(std::string(events::kBlockAbortedMarker) + "[warn] 无法初始化底座 `no-such-base`"));
}

TEST_F(ControlRunControl, LightBlockOfflineSucceedsWithoutALineOfItsOwn) {
  run_pipeline(config(), std::nullopt, recorder.sink(), block::Light{});
  // run_pipeline reports failures as lines and not by throwing, so success has to be shown by the
  // absence of an abort line together with the saved note.
  for (const auto& line : recorder.lines()) EXPECT_FALSE(events::block_aborted_reason(line).has_value()) << line;
  EXPECT_EQ(state::read_workflow_state(root)->note, "Light pipeline complete.");
  const std::string history = test_support::read_file(root / ".tolvar" / "runs.jsonl");
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(state::run_lock_path(root)));
}

TEST_F(ControlRunControl, AfterGateMismatchIsReportedAsAnAbortedBlock) {
  record_gate("docs_confirm");
  // The same mismatch as in the direct gate test, where it was thrown. Here it must come back as a
  // single aborted line.
  run_pipeline(config(), std::nullopt, recorder.sink(), block::AfterGate{Gate::PreviewConfirm});
  const auto logs = recorder.lines();
  ASSERT_EQ(logs.size(), 1U);
  const auto reason = events::block_aborted_reason(logs[0]);
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find("gate mismatch: you approved `preview_confirm`"), std::string::npos);
  // The recorded gate is untouched, so the user can still continue from where the workflow really
  // stands.
  EXPECT_EQ(state::read_workflow_state(root)->active_gate, "docs_confirm");
}

TEST_F(ControlRunControl, RedoBlockDoesNotWriteAFirstState) {
  // A state path that can never be written would stop a block that starts a run.
  fs::create_directories(state::workflow_state_path(root));
  run_pipeline(config(), std::nullopt, recorder.sink(), block::Redo{Phase::Research});
  for (const auto& line : recorder.lines()) EXPECT_FALSE(events::block_aborted_reason(line).has_value()) << line;
  // The completion event shows that the redo ran to its end and was not merely free of an abort
  // line.
  EXPECT_EQ(recorder.of<events::BlockComplete>(), (std::vector<events::BlockComplete>{{std::nullopt, Phase::Research}}));
}

TEST_F(ControlRunControl, StartingBlockWithAnUnwritableStateIsAStartFailure) {
  // The obstacle is the one from the redo test, but a light block records its state before it
  // works, so here it is fatal.
  fs::create_directories(state::workflow_state_path(root));
  run_pipeline(config(), std::nullopt, recorder.sink(), block::Light{});
  const auto logs = recorder.lines();
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_TRUE(logs[0].starts_with(std::string(events::kBlockAbortedMarker) + "[warn] 流水线启动失败：")) << logs[0];
  // The lock must be given back when the start fails, or the project would stay blocked after the
  // cause is removed.
  EXPECT_FALSE(fs::exists(state::run_lock_path(root)));
}

TEST_F(ControlRunControl, AutoTierAnnouncesTheApprovedGateBeforeTheBlock) {
  // Overrides the fixture's Chinese for this test, because the announcement is compared in
  // English.
  ScopedLang english(i18n::Lang::En);
  const AgentRunner runner = offline_runner(state::TrustMode::Auto);
  try {
    // No gate is recorded beforehand, so the mismatch refusal does not get in ahead of the
    // announcement.
    run_gates_auto(runner, Gate::Clarify, false);
  } catch (const std::exception&) {
    // Whatever the block does after the announcement is its own matter here.
  }
  const auto logs = recorder.lines();
  // Calling front() on an empty vector is undefined, so the test must stop here if nothing was
  // logged.
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.front(), "[auto] Auto-approved checkpoint `clarify` — driving the pipeline forward…");
}

}  // namespace
}  // namespace tolvar::agent::pipeline
