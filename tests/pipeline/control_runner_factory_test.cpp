/*
 * Builds runners in a temporary project, writes the first workflow state and compares what lands
 * on disk. A RunnerConfig goes through one of the new_runner forms, and init_workflow_state then
 * writes the state and the coach file and, for a brownfield runner, sends one announcement line.
 * Events are seen only where a test puts a recording sink into the runner before that call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/pipeline/runner_factory.hpp"
#include "agent/state/workflow_state.hpp"
#include "host/factory.hpp"
#include "runtime/offline.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;

// gtest builds a fresh fixture object for each test, so each one works in its own TempProject.
class ControlRunnerFactory : public ::testing::Test {
 protected:
  testing::TempProject project{{.fast_retries = false, .cleared = {}}};

  // An empty backend stands for no configured id. Both strings are taken by value and moved into
  // the config, so callers may pass literals or temporaries.
  RunnerConfig config(std::string backend, std::string requirement = "做一个待办清单") const {
    RunnerConfig c;
    c.project_root = project.root();
    c.slug = "todo";
    c.requirement = std::move(requirement);
    c.backend = std::move(backend);
    return c;
  }
};

TEST_F(ControlRunnerFactory, NewRunnerStartsWithoutListenerAndWithEmptyDegradedList) {
  const AgentRunner runner = new_runner(config(""));
  ASSERT_NE(runner.runtime, nullptr);
  EXPECT_TRUE(runner.runtime->is_offline());
  EXPECT_FALSE(runner.events.has_listener());
  ASSERT_NE(runner.degraded, nullptr);
  EXPECT_TRUE(runner.degraded->snapshot().empty());
  EXPECT_FALSE(runner.brownfield);
  EXPECT_EQ(runner.slug, "todo");
  EXPECT_FALSE(NullSink().has_listener());
}

TEST_F(ControlRunnerFactory, AnAdoptedProjectMakesABrownfieldRunner) {
  fs::create_directories(project.root() / ".tolvar" / "adopt.json");  // a directory is no adoption record
  EXPECT_FALSE(new_runner(config("")).brownfield);
  // The empty directory has to go first, since a file cannot be written at a path that a directory
  // still holds.
  fs::remove(project.root() / ".tolvar" / "adopt.json");
  project.write(".tolvar/adopt.json", "{}");
  EXPECT_TRUE(new_runner(config("")).brownfield);
}

TEST_F(ControlRunnerFactory, EachRunnerHasItsOwnDegradedList) {
  const AgentRunner a = new_runner(config(""));
  const AgentRunner b = new_runner(config(""));
  // `a` is const, yet its list can grow, because `degraded` is a pointer. A list shared between
  // runners would show "docs" in `b` as well.
  a.degraded->add("docs");
  EXPECT_TRUE(b.degraded->snapshot().empty());
}

// The worker label of the note by form and configured backend; the state's
// `backend` always keeps the configured id.
TEST_F(ControlRunnerFactory, FirstStateNamesTheWorkerByForm) {
  struct Case {
    const char* what;
    AgentRunner runner;
    const char* label;
    const char* backend;
  };
  std::vector<Case> cases;
  cases.push_back({"offline form", new_runner(config("")), "offline-templates", ""});
  cases.push_back({"base form", new_runner(host::driver_for("codex"), config("codex")), "codex", "codex"});
  cases.push_back({"base form without id", new_runner(host::driver_for("codex"), config("")), "external-api", ""});
  // The runtime in use outranks the configured id in the label: an offline runtime gives
  // "offline-templates" even with "codex" configured, while the state keeps "codex".
  cases.push_back({"chosen offline", new_runner_for_runtime(std::make_unique<runtime::OfflineRuntime>(), config("codex")),
                   "offline-templates", "codex"});
  cases.push_back({"chosen base",
                   new_runner_for_runtime(std::make_unique<testing::ScriptedRuntime>(
                                              std::vector<testing::ScriptedRuntime::Rule>{}),
                                          config("opencode")),
                   "opencode", "opencode"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(worker_label(c.runner), c.label);
    // The cases share one project directory, so each call overwrites the state of the case before
    // it, and the read has to follow directly.
    const state::WorkflowState written = init_workflow_state(c.runner);
    const auto read = state::read_workflow_state(project.root());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, written);
    EXPECT_EQ(read->phase, "research");
    EXPECT_EQ(read->active_gate, "");
    EXPECT_EQ(read->slug, "todo");
    EXPECT_EQ(read->note, std::string("Started run with worker ") + c.label + ": 做一个待办清单");
    EXPECT_EQ(read->backend, c.backend);
    EXPECT_FALSE(read->base_session_id.has_value());
    EXPECT_EQ(read->spec_version, "TOLVAR_HOST_SPEC_V1");
    // Twenty characters is the length of a UTC time to the second in the form
    // YYYY-MM-DDTHH:MM:SSZ.
    EXPECT_EQ(read->last_transition_at.size(), 20U);
  }
}

TEST_F(ControlRunnerFactory, RequirementWithLineBreaksIsCopiedUnchanged) {
  // Quotes, a bare line feed and a CR LF pair must survive both the note and the trip through the
  // state file.
  const std::string requirement = "第一行\n\"second\" line\r\n第三行";
  const AgentRunner runner = new_runner(config("", requirement));
  const auto state = init_workflow_state(runner);
  EXPECT_EQ(state.requirement, requirement);
  EXPECT_EQ(state.note, "Started run with worker offline-templates: " + requirement);
  EXPECT_EQ(state::read_workflow_state(project.root())->requirement, requirement);
}

TEST_F(ControlRunnerFactory, ConfiguredSlugIsMadeSafeForFileNames) {
  RunnerConfig c = config("");
  // A slash would turn one file name into a path with a subfolder. The test pins only that space
  // and slash are gone, not what replaces them.
  c.slug = "my app/v2";
  const auto state = init_workflow_state(new_runner(c));
  EXPECT_EQ(state.slug.find('/'), std::string::npos);
  EXPECT_EQ(state.slug.find(' '), std::string::npos);
}

TEST_F(ControlRunnerFactory, FirstStateWritesTheResearchCoachFile) {
  init_workflow_state(new_runner(config("")));
  EXPECT_TRUE(fs::exists(project.root() / ".tolvar" / "coach" / "CURRENT.md"));
}

TEST(ControlBrownfield, DetailByWhatTheRecordHolds) {
  EXPECT_EQ(brownfield_detail(AdoptFacts{"node", 120, 14}), "栈 `node`，已索引 120 个源文件、14 个 API 端点基线");
  EXPECT_EQ(brownfield_detail(std::nullopt), "存量项目基线");
  EXPECT_EQ(brownfield_line("存量项目基线"),
            "[brownfield] 检测到存量项目基线（存量项目基线）。本次按增量改造推进：编辑现有代码而非从零重建，spec/后端阶段会"
            "注入真实代码检索结果。");
}

TEST_F(ControlRunnerFactory, AdoptedRunnerAnnouncesTheBaselineAfterTheState) {
  AgentRunner runner = new_runner(config(""));
  // The flag is set by hand with no adopt.json in the project, so there are no facts to show and
  // the line carries the general text.
  runner.brownfield = true;
  testing::EventLog recorder;
  runner.events = recorder.sink();
  init_workflow_state(runner);
  EXPECT_EQ(recorder.lines(), std::vector<std::string>{brownfield_line("存量项目基线")});
}

TEST_F(ControlRunnerFactory, UnwritableStateFailsWithoutAnyLine) {
  // `.tolvar` is a plain file: nothing can be written below it.
  test_support::write_file(project.root() / ".tolvar", "not a directory");
  AgentRunner runner = new_runner(config(""));
  runner.brownfield = true;
  testing::EventLog recorder;
  runner.events = recorder.sink();
  // Together with the test above this fixes the order: the state is written first and the line
  // goes out only after that succeeded, so a failed write leaves the recorder empty.
  EXPECT_THROW(init_workflow_state(runner), Error);
  EXPECT_EQ(recorder.size(), 0U);
  EXPECT_EQ(test_support::read_file(project.root() / ".tolvar"), "not a directory");
}

}  // namespace
}  // namespace tolvar::agent::pipeline
