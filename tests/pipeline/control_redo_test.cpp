#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/phases/git.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/run_control.hpp"
#include "agent/state/errors.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using state::Phase;
using testing::error_rule;
using testing::reply_rule;

class ControlRedo : public ::testing::Test {
 protected:
  testing::TempProject project;
  testing::EventLog recorder;

  // Without a base the empty backend name gives the offline runtime. With one, the runner is first
  // built by name and its runtime is then replaced by the scripted one, which the test can still
  // inspect through its own pointer.
  AgentRunner runner(std::shared_ptr<const runtime::Runtime> base = nullptr) const {
    RunnerConfig config;
    config.project_root = project.root();
    config.slug = "todo";
    config.requirement = "a todo list with due dates";
    config.backend = base ? "codex" : "";
    AgentRunner r = new_runner(config);
    if (base) r.runtime = std::move(base);
    r.events = recorder.sink();
    return r;
  }
  fs::path output(std::string_view name) const { return project.output(name); }
};

TEST_F(ControlRedo, GateHasNothingToRedo) {
  const auto outcome = run_redo(runner(), Phase::DocsConfirm, false);
  // The size is asserted before the first outcome is read, since indexing an empty vector is
  // undefined.
  ASSERT_EQ(outcome.outcomes.size(), 1U);
  EXPECT_TRUE(outcome.outcomes[0].artifacts.empty());
  EXPECT_EQ(outcome.phase, Phase::DocsConfirm);
  EXPECT_FALSE(outcome.gate.has_value());

  const auto logs = recorder.lines();
  EXPECT_EQ(logs.front(), "[redo] 用先前 run 的上下文重跑 `docs_confirm` 阶段（输入保持一致）…");
  EXPECT_EQ(logs.back(), "[redo] `docs_confirm` 是确认门，没有可重跑的产物 —— 用 /continue 或 /revise 操作该门。");
  // A gate does no work, so neither a duration nor a completion may be reported, although the
  // phase start is still announced.
  EXPECT_FALSE(recorder.has_line_starting("[time]"));
  EXPECT_FALSE(recorder.has_line_starting("[redo] `docs_confirm` 阶段已重跑完成"));
  const auto seen = recorder.all();
  EXPECT_NE(std::find(seen.begin(), seen.end(), events::EngineEvent{events::PhaseStarted{Phase::DocsConfirm}}),
            seen.end());
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const auto& e) { return std::holds_alternative<events::BlockComplete>(e); }),
            0);
  // The lock has to be released on this early path too, or the next run would find the project
  // busy.
  EXPECT_FALSE(fs::exists(state::run_lock_path(project.root())));
}

TEST_F(ControlRedo, OfflineResearchIsSoundSoItsMarkersAreCleared) {
  // The marker is planted before the run, so its absence afterwards shows that the redo removed
  // it.
  test_support::write_file(output("todo-research.md.DEGRADED"), "");
  const auto outcome = run_redo(runner(), Phase::Research, false);
  ASSERT_EQ(outcome.outcomes.size(), 1U);
  EXPECT_FALSE(outcome.outcomes[0].degraded);
  EXPECT_TRUE(fs::exists(output("todo-research.md")));
  EXPECT_FALSE(fs::exists(output("todo-research.md.DEGRADED")));
  EXPECT_TRUE(recorder.has_line_starting("[time] research 完成，用时 "));
  EXPECT_TRUE(recorder.has_line_starting("[redo] `research` 阶段已重跑完成，已清除该阶段的 .DEGRADED 降级标记。"));
  EXPECT_EQ(recorder.all().back(), (events::EngineEvent{events::BlockComplete{std::nullopt, Phase::Research}}));
  // Redoing a phase offline leaves the workflow position unrecorded, so no state file appears in a
  // project that had none.
  EXPECT_FALSE(fs::exists(state::workflow_state_path(project.root())));
}

TEST_F(ControlRedo, ResearchWithASilentBaseIsDegradedAndKeepsItsMarkers) {
  auto base = testing::scripted({error_rule("", "exited with code 1")});
  const AgentRunner r = runner(base);
  const auto outcome = run_redo(r, Phase::Research, true);
  // Proves that the base was really asked, so the degraded result comes from its error and not
  // from an offline shortcut.
  EXPECT_FALSE(base->requests().empty());
  EXPECT_EQ(r.degraded->snapshot(), std::vector<std::string>{"research"});
  // No marker was planted in this test, so the one found here was written by the redo itself.
  EXPECT_TRUE(fs::exists(output("todo-research.md.DEGRADED")));
  EXPECT_FALSE(recorder.has_line_starting("[redo] `research` 阶段已重跑完成"));
  EXPECT_EQ(outcome.outcomes.size(), 1U);
}

TEST_F(ControlRedo, SpecWithABaseKeepsTheBasesPlan) {
  const std::string plan = "# Execution plan\n\n## Sprint 1\n- due dates on tasks\n" + std::string(500, '-') + "\n";
  auto base = testing::scripted({reply_rule("Write the execution plan for: ", plan)});
  run_redo(runner(base), Phase::Spec, true);
  const auto requests = base->requests();
  ASSERT_FALSE(requests.empty());
  // A request without a system prompt becomes an empty string here, so it fails the comparison
  // rather than throwing from an empty optional.
  EXPECT_NE(requests[0].system.value_or("").find("Role: senior engineering manager."), std::string::npos);
  EXPECT_NE(test_support::read_file(output("todo-execution-plan.md")).find("## Sprint 1"), std::string::npos);
}

TEST_F(ControlRedo, LockOfAnotherRunStopsTheRedoBeforeAnything) {
  // The record names process 1 with this machine's host and boot identity, so it reads as the lock
  // of a process that is alive here and not as a stale leftover.
  test_support::write_file(state::run_lock_path(project.root()),
                           fmt::format("pid=1 host={} ts=0 boot={}\n", state::current_host_name(), state::boot_id()));
  EXPECT_THROW(run_redo(runner(), Phase::Research, false), state::AlreadyExistsError);
  // The lock is taken before anything else, so a refused redo sends no event and does not even
  // create the output folder.
  EXPECT_TRUE(recorder.all().empty());
  EXPECT_FALSE(fs::exists(project.root() / "output"));
}

void write_approved_docs(const fs::path& root) {
  for (const char* kind : {"prd", "architecture", "uiux"})
    test_support::write_file(root / "output" / (std::string("todo-") + kind + ".md"),
                             std::string("# ") + kind + "\n\n## Section\n\nApproved content.\n");
}

// The base says it built the frontend; whether a file changed depends on the test.
TEST_F(ControlRedo, FrontendReplyThatChangedNoFileIsDegradedWithoutRepair) {
  write_approved_docs(project.root());
  // The repository is what makes an unchanged workspace detectable. The next test gives the same
  // reply without it and gets the opposite result.
  ASSERT_TRUE(phases::git_command(project.root(), {"init", "-q"}).has_value());
  auto base = testing::scripted({reply_rule("", "Implemented the pages.")});
  const AgentRunner r = runner(base);
  run_redo(r, Phase::Frontend, true);
  EXPECT_TRUE(recorder.has_line_starting(
      "[warn] frontend：底座报告了实现，但工作区无文件变更 —— 按降级处理（疑似只回了文字、未落盘）。"));
  EXPECT_EQ(r.degraded->snapshot(), std::vector<std::string>{"frontend"});
  const auto seen = recorder.all();
  // A reply that changed nothing is degraded straight away, so the build check must not start.
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const auto& e) { return std::holds_alternative<events::VerifyStarted>(e); }),
            0);
}

TEST_F(ControlRedo, FrontendOutsideAGitRepositoryGoesOnToTheBuildCheck) {
  write_approved_docs(project.root());
  auto base = testing::scripted({reply_rule("", "Implemented the pages.")});
  const AgentRunner r = runner(base);
  run_redo(r, Phase::Frontend, true);
  // Without a repository there is no evidence that files stayed unchanged, so the phase is not
  // accused and goes on to verification.
  EXPECT_FALSE(recorder.has_line_starting("[warn] frontend：底座报告了实现"));
  const auto seen = recorder.all();
  // The command text is empty because this project has no build command to describe.
  EXPECT_NE(std::find(seen.begin(), seen.end(), events::EngineEvent{events::VerifyStarted{"", Phase::Frontend}}),
            seen.end());
}

TEST(ControlRedoMarkers, MarkerNamesKeepTheOldExtension) {
  // The suffix is added after the existing extension, so a-prd.md keeps its .md. A name without an
  // extension gets .out first, and for pack.tar.gz only the last part, .gz, counts as the
  // extension, which leaves .tar untouched.
  EXPECT_EQ(degraded_marker("/p/output/a-prd.md"), fs::path("/p/output/a-prd.md.DEGRADED"));
  EXPECT_EQ(degraded_marker("/p/Makefile"), fs::path("/p/Makefile.out.DEGRADED"));
  EXPECT_EQ(degraded_marker("/p/release/pack.tar.gz"), fs::path("/p/release/pack.tar.gz.DEGRADED"));
}

TEST_F(ControlRedo, SoundRedoClearsOnlyItsOwnArtefactsMarkers) {
  test_support::write_file(output("todo-research.md.DEGRADED"), "");
  // This second marker belongs to another phase. Clearing by folder instead of by artefact would
  // wrongly remove it.
  test_support::write_file(output("todo-prd.md.DEGRADED"), "");
  run_redo(runner(), Phase::Research, false);
  EXPECT_FALSE(fs::exists(output("todo-research.md.DEGRADED")));
  EXPECT_TRUE(fs::exists(output("todo-prd.md.DEGRADED")));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
