// The run from the approved documents to the preview gate, end to end on the
// offline runtime and on a scripted base, in temporary projects under git.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/phases/git.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/spec_phase.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "runtime/offline.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using state::Gate;
using state::Phase;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using testing::ScriptedRuntime;
using Rule = ScriptedRuntime::Rule;

// FR-001 is the only requirement here, and kPlan cites it. The strict coverage test appends FR-042
// to this text to have a second one.
constexpr std::string_view kPrd =
    "# PRD — notes\n\n## Goals\nA small notes app.\n\n## Functional requirements\n- FR-001 write a note\n";
constexpr std::string_view kPreviewArchitecture = "# Architecture — notes\n\n## API\n| GET | /api/notes | list |\n";
constexpr std::string_view kUiux = "# UI/UX — notes\n\n## Icon library\nLucide\n";
// This text must keep passing the test that decides whether a plan is kept. One test returns it as
// the base's reply, another finds it already on disk, and both expect the file to hold it byte for
// byte.
constexpr std::string_view kPlan =
    "# Execution plan\n\nSprint 1: FR-001 writing notes, storage, list view, editor, error states, loading states, "
    "and the API client for /api/notes. Coding standards: strict TypeScript, tokens only. Definition of done: "
    "builds, tests pass, every view has loading, empty and error states.\n";

// A rule answering requests that hold `needle` with `reply`.
Rule answer(std::string needle, std::string reply) {
  Rule rule;
  rule.needle = std::move(needle);
  rule.reply = std::move(reply);
  return rule;
}
// The effect stands for what a base does to the workspace during its turn. Tests use it to write
// files, since a reply alone changes nothing on disk.
Rule answer_after(std::string needle, std::string reply, std::function<void(const runtime::CompletionRequest&)> effect) {
  Rule rule = answer(std::move(needle), std::move(reply));
  rule.effect = std::move(effect);
  return rule;
}
// The delay is for outlasting a phase budget, such as a 30 second answer against a budget of one
// second.
Rule slow_answer(std::string needle, std::string reply, std::chrono::milliseconds delay) {
  Rule rule = answer(std::move(needle), std::move(reply));
  rule.delay = delay;
  return rule;
}
// Sets an error and leaves the reply at its default, so the request fails instead of being
// answered.
Rule failing_rule(std::string needle, std::string error) {
  Rule rule;
  rule.needle = std::move(needle);
  rule.error = std::move(error);
  return rule;
}

// Records the events of a run in the order they arrive. Adding and copying both hold the mutex, so
// events may come from another thread while a test reads.
class FlowEventLog {
 public:
  events::EventSink sink() {
    // The lambda captures this, so the log must outlive every sink made from it and must not be
    // moved while one is in use.
    return events::EventSink([this](events::EngineEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    });
  }
  // Returns a copy so that callers can loop over the events without holding the lock. Each call is
  // a fresh snapshot, and two calls during a run may differ.
  std::vector<events::EngineEvent> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& event : all())
      if (const auto* log = std::get_if<events::Log>(&event)) out.push_back(log->text);
    return out;
  }
  bool has_line_starting(std::string_view prefix) const {
    // The lines are held in a local so that begin and end come from the same vector. Calling
    // lines() twice would pair iterators of two different temporaries.
    const auto all_lines = lines();
    return std::any_of(all_lines.begin(), all_lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
  bool has_line_containing(std::string_view needle) const {
    const auto all_lines = lines();
    return std::any_of(all_lines.begin(), all_lines.end(),
                       [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }
  // Picks out the events of one type and keeps their order. E must be one of the types the event
  // variant holds, or get_if does not compile.
  template <class E>
  std::vector<E> of() const {
    std::vector<E> out;
    for (const auto& event : all())
      if (const auto* e = std::get_if<E>(&event)) out.push_back(*e);
    return out;
  }

 private:
  // Mutable because the const readers have to lock it too.
  mutable std::mutex mutex_;
  std::vector<events::EngineEvent> events_;
};

// The ASSERT macros return from this helper only. A failed git command marks the test as failed,
// but the calling test carries on with its next line.
void git(const fs::path& root, std::vector<std::string> args) {
  const auto result = phases::git_command(root, args);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->exit_code, 0) << result->err;
}

// Gives each test its own home directory, project and event log, with a runner wired to them. The
// test still has to choose a runtime before it starts a pipeline run. Members are built in the
// order they are declared and destroyed in reverse, which the constructor and the event sink both
// depend on.
class PreviewFlow : public ::testing::Test {
 protected:
  // home_ is declared before home_env_, so its path exists when HOME is set from it. With HOME in
  // a temporary directory, git does not pick up the user's own global settings.
  PreviewFlow() : home_env_("HOME", home_.path().c_str()) {
    runner_.project_root = project_.path();
    runner_.slug = "notes";
    runner_.requirement = "a small notes app with a list and an editor";
    runner_.backend = "scripted";
    runner_.events = events_.sink();
  }

  fs::path root() const { return project_.path(); }
  fs::path output(std::string_view name) const { return root() / "output" / name; }

  // Writes the three approved documents but no execution plan, so a plan found after a run came
  // from the run or from the test itself.
  void write_documents() {
    write_file(output("notes-prd.md"), kPrd);
    write_file(output("notes-architecture.md"), kPreviewArchitecture);
    write_file(output("notes-uiux.md"), kUiux);
  }

  // A committed repository holding the approved documents.
  void commit_documents() {
    write_documents();
    // Identity and signing are passed on the command line because the temporary HOME holds no git
    // configuration, and a commit without an identity can fail. Once everything is committed the
    // tree has no changes, so a later change is the run's own.
    git(root(), {"init", "-q"});
    git(root(), {"-c", "user.email=t@example.com", "-c", "user.name=t", "add", "-A"});
    git(root(), {"-c", "user.email=t@example.com", "-c", "user.name=t", "-c", "commit.gpgsign=false", "commit", "-q",
                 "-m", "docs"});
  }

  // The runner and the test share the runtime, which lets the test look through the recorded
  // requests after the run.
  std::shared_ptr<ScriptedRuntime> use_base(std::vector<Rule> rules) {
    auto base = std::make_shared<ScriptedRuntime>(std::move(rules));
    runner_.runtime = base;
    return base;
  }

  // Counts requests, not occurrences: a needle found twice in one request adds one. Only the
  // system text and the last message are searched, so text that appears just in earlier messages
  // is not counted.
  static std::size_t requests_with(const ScriptedRuntime& base, std::string_view needle) {
    std::size_t count = 0;
    for (const auto& request : base.requests()) {
      const std::string text = request.system.value_or("") + "\n" +
                               (request.messages.empty() ? std::string() : request.messages.back().content);
      if (text.find(needle) != std::string::npos) ++count;
    }
    return count;
  }

  std::vector<fs::path> markers() const {
    std::vector<fs::path> found;
    // Searches the whole project tree. The extension is the part from the last dot, so
    // "notes-frontend-notes.md.DEGRADED" matches although it also contains ".md".
    for (const auto& entry : fs::recursive_directory_iterator(root()))
      if (entry.path().extension() == ".DEGRADED") found.push_back(entry.path());
    return found;
  }

  TempDir home_;
  ScopedEnv home_env_;
  // A base setting for every test. The strict coverage test puts its own ScopedEnv on top, and
  // that local one is destroyed first, before this member.
  ScopedEnv no_strict_{"TOLVAR_STRICT_COVERAGE", nullptr};
  ScopedEnv retry_{"TOLVAR_RETRY_BASE_MS", "1"};
  TempDir project_;
  // Declared before runner_ so that it is destroyed after it; the runner's sink points into this
  // log.
  FlowEventLog events_;
  AgentRunner runner_;
};

// Runs without a git repository and without a scripted base. The steps that need a real base must
// stay silent here, and their absence must not count as degradation.
TEST_F(PreviewFlow, OfflineGreenfieldReachesThePreviewGateWithoutDegrading) {
  write_documents();
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
  const PipelineOutcome outcome = run_spec_to_preview(runner_, true);

  EXPECT_EQ(outcome.gate, Gate::PreviewConfirm);
  EXPECT_EQ(outcome.phase, Phase::PreviewConfirm);
  ASSERT_EQ(outcome.outcomes.size(), 2U);
  EXPECT_EQ(outcome.outcomes[0].phase, Phase::Spec);
  EXPECT_EQ(outcome.outcomes[1].phase, Phase::Frontend);
  EXPECT_FALSE(outcome.outcomes[0].degraded);
  EXPECT_FALSE(outcome.outcomes[1].degraded);

  EXPECT_NE(read_file(output("notes-execution-plan.md")).find("Skeleton execution plan"), std::string::npos);
  EXPECT_TRUE(fs::exists(output("notes-frontend-notes.md")));
  // The name of the change directory is not known beforehand, so a task list in any of them will
  // do.
  bool task_list = false;
  for (const auto& change : fs::directory_iterator(root() / ".tolvar/changes"))
    task_list = task_list || fs::exists(change.path() / "tasks.md");
  EXPECT_TRUE(task_list);
  EXPECT_FALSE(fs::exists(output("notes-contract.md")));
  EXPECT_TRUE(markers().empty());
  EXPECT_FALSE(events_.has_line_starting("[contract]"));
  EXPECT_FALSE(events_.has_line_starting("[docs] Worker"));
  EXPECT_FALSE(events_.has_line_starting("[WARN][降级]"));

  // The build verification ran; nothing else of the base-only steps did.
  const auto verify_started = events_.of<events::VerifyStarted>();
  ASSERT_EQ(verify_started.size(), 1U);
  EXPECT_EQ(verify_started[0].phase, Phase::Frontend);
  EXPECT_TRUE(events_.of<events::SubtaskStarted>().empty());

  const auto gates = events_.of<events::GateOpened>();
  ASSERT_EQ(gates.size(), 1U);
  EXPECT_EQ(gates[0].gate, Gate::PreviewConfirm);
  const auto stops = events_.of<events::BlockComplete>();
  ASSERT_EQ(stops.size(), 1U);
  EXPECT_EQ(stops[0], (events::BlockComplete{Gate::PreviewConfirm, Phase::PreviewConfirm}));
  // The gate shows before the stop: marking the frontend phase opens it.
  const auto all = events_.all();
  // Both searches run over the same snapshot, which makes the iterators comparable. The size
  // checks above have already shown that one event of each kind exists, so neither search ends at
  // the end of the list.
  const auto gate_at = std::find_if(all.begin(), all.end(), [](const auto& e) { return std::holds_alternative<events::GateOpened>(e); });
  const auto stop_at = std::find_if(all.begin(), all.end(), [](const auto& e) { return std::holds_alternative<events::BlockComplete>(e); });
  EXPECT_LT(gate_at, stop_at);

  // Reads the state back from disk, so the saved phase and gate are checked as well as the
  // returned ones. The run lock must be gone by the time the call returns.
  const auto state = state::read_workflow_state(root());
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->phase, "preview_confirm");
  EXPECT_EQ(state->active_gate, "preview_confirm");
  EXPECT_FALSE(fs::exists(state::run_lock_path(root())));
}

// The first three fields are separate ways to ask for strict coverage, and stops is the expected
// result of combining them.
struct StrictCase {
  const char* env;          // TOLVAR_STRICT_COVERAGE
  bool config;              // .tolvarrc [pipeline] strict_coverage
  bool runner_flag;
  bool stops;
};

class PreviewFlowStrict : public PreviewFlow, public ::testing::WithParamInterface<StrictCase> {};

// FR-042 is added to the PRD and cited nowhere. FR-001 is listed as well, because the offline
// runtime leaves a skeleton plan that does not cite it. The same gap either stops the run at the
// documents gate or gives a warning and lets it reach the preview.
TEST_P(PreviewFlowStrict, UncoveredRequirementWarnsOrStopsBeforeTheFrontend) {
  const StrictCase c = GetParam();
  // Replaces the fixture's setting for this test alone and is undone when the test ends.
  ScopedEnv strict("TOLVAR_STRICT_COVERAGE", c.env);
  write_documents();
  // Must follow write_documents(), which would otherwise overwrite the longer PRD.
  write_file(output("notes-prd.md"), std::string(kPrd) + "- FR-042 export to PDF\n");
  if (c.config) write_file(root() / ".tolvarrc", "[pipeline]\nstrict_coverage = true\n");
  runner_.strict_coverage = c.runner_flag;
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();

  const PipelineOutcome outcome = run_spec_to_preview(runner_, true);
  const auto started = events_.of<events::PhaseStarted>();
  // A stopped run must not even announce the frontend, so the check looks for its start event and
  // not just for its outcome.
  const bool frontend_began = std::any_of(started.begin(), started.end(),
                                          [](const auto& e) { return e.phase == Phase::Frontend; });
  const auto state = state::read_workflow_state(root());
  ASSERT_TRUE(state.has_value());
  if (c.stops) {
    EXPECT_TRUE(events_.has_line_starting(
        "[spec] 严格覆盖门：以下 PRD 需求无任务覆盖，已阻断流水线（strict_coverage=true）。请补全 PRD/任务清单后再 "
        "/continue —— FR-001, FR-042"));
    EXPECT_EQ(outcome.gate, Gate::DocsConfirm);
    EXPECT_EQ(outcome.phase, Phase::Spec);
    ASSERT_EQ(outcome.outcomes.size(), 1U);
    EXPECT_EQ(outcome.outcomes[0].phase, Phase::Spec);
    EXPECT_FALSE(frontend_began);
    EXPECT_EQ(state->phase, "spec");
    EXPECT_EQ(state->active_gate, "docs_confirm");
    EXPECT_EQ(events_.of<events::BlockComplete>(),
              (std::vector<events::BlockComplete>{{Gate::DocsConfirm, Phase::Spec}}));
  } else {
    EXPECT_TRUE(events_.has_line_starting("[spec] 覆盖检查：以下 PRD 需求暂无任务覆盖，实现阶段必须补上 —— FR-001, FR-042"));
    EXPECT_EQ(outcome.gate, Gate::PreviewConfirm);
    EXPECT_TRUE(frontend_began);
    EXPECT_EQ(state->phase, "preview_confirm");
  }
}

// Any one of the three switches is enough to stop the run. The variable counts for "1" but not for
// "true", which behaves like no setting at all.
INSTANTIATE_TEST_SUITE_P(PreviewFlow, PreviewFlowStrict,
                         ::testing::Values(StrictCase{"1", false, false, true}, StrictCase{nullptr, true, false, true},
                                           StrictCase{nullptr, false, true, true},
                                           StrictCase{"true", false, false, false},
                                           StrictCase{nullptr, false, false, false}));

// The stop comes before the run saves anything: no state file, no plan and no lock remain. The
// block event carries no gate, since there is nothing left to confirm.
TEST_F(PreviewFlow, DocumentsOnlyTaskStopsWithoutWritingAnything) {
  write_documents();
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
  const PipelineOutcome outcome = run_spec_to_preview_as(runner_, task_profile_of(team::TaskKind::DocsOnly), true);
  EXPECT_TRUE(outcome.outcomes.empty());
  EXPECT_FALSE(outcome.gate.has_value());
  EXPECT_EQ(outcome.phase, Phase::DocsConfirm);
  // Compares the complete list of lines, so any further log message fails the test.
  EXPECT_EQ(events_.lines(), (std::vector<std::string>{
                                 "[plan] 任务类型 docs_only 仅产出文档/调研 — 已在文档确认门完成，无需进入实现阶段。"}));
  EXPECT_EQ(events_.of<events::BlockComplete>(),
            (std::vector<events::BlockComplete>{{std::nullopt, Phase::DocsConfirm}}));
  EXPECT_FALSE(fs::exists(state::workflow_state_path(root())));
  EXPECT_FALSE(fs::exists(output("notes-execution-plan.md")));
  EXPECT_FALSE(fs::exists(state::run_lock_path(root())));
}

// The frontend phase still gives an outcome and a notes file, so the run ends in the preview phase
// with two outcomes. The base gets no frontend request, no build verification starts and no gate
// opens.
TEST_F(PreviewFlow, BackendOnlyTaskWritesNotesButSkipsTheFrontendChecks) {
  write_documents();
  auto base = use_base({answer("senior engineering manager", std::string(kPlan))});
  const PipelineOutcome outcome =
      run_spec_to_preview_as(runner_, task_profile_of(team::TaskKind::BackendOnly), true);
  EXPECT_FALSE(outcome.gate.has_value());
  EXPECT_EQ(outcome.phase, Phase::PreviewConfirm);
  ASSERT_EQ(outcome.outcomes.size(), 2U);
  EXPECT_FALSE(outcome.outcomes[1].degraded);
  EXPECT_TRUE(fs::exists(output("notes-frontend-notes.md")));
  EXPECT_TRUE(events_.has_line_starting("[plan] 任务类型 backend_only 无前端实现 — 跳过前端构建校验与设计审查。"));
  // The skipped frontend is not announced as started: only the spec is.
  EXPECT_EQ(events_.of<events::PhaseStarted>(), std::vector<events::PhaseStarted>{{Phase::Spec}});
  EXPECT_EQ(requests_with(*base, "Role: senior frontend engineer."), 0U);
  EXPECT_TRUE(events_.of<events::VerifyStarted>().empty());
  EXPECT_TRUE(events_.of<events::GateOpened>().empty());
  const auto state = state::read_workflow_state(root());
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->phase, "preview_confirm");
  // The saved phase is the preview, but the gate is empty because the run is not waiting for a
  // confirmation.
  EXPECT_EQ(state->active_gate, "");
}

// The reply claims a finished frontend, but its rule has no effect and writes nothing. The
// documents are committed first so that the run can compare the workspace with a known state.
TEST_F(PreviewFlow, FrontendReplyWithoutFileChangeIsDegradedBeforeTheSourceCount) {
  commit_documents();
  use_base({answer("senior engineering manager", std::string(kPlan)),
            answer("Role: senior frontend engineer.", "Built the whole frontend.")});
  const PipelineOutcome outcome = run_spec_to_preview(runner_, true);

  ASSERT_EQ(outcome.outcomes.size(), 2U);
  EXPECT_FALSE(outcome.outcomes[0].degraded);
  EXPECT_TRUE(outcome.outcomes[1].degraded);
  EXPECT_EQ(outcome.gate, Gate::PreviewConfirm);
  EXPECT_TRUE(events_.has_line_starting(
      "[warn] frontend：底座报告了实现，但工作区无文件变更 —— 按降级处理（疑似只回了文字、未落盘）。"));
  // The check for changed files comes first and settles the matter, so the source count must not
  // add a second warning about the same reply.
  EXPECT_FALSE(events_.has_line_containing("真实源码文件数未增加"));
  EXPECT_TRUE(fs::exists(root() / "output/notes-frontend-notes.md.DEGRADED"));
  EXPECT_TRUE(events_.has_line_starting("[WARN][降级] 本次有 1 个阶段"));
  // A reply came within the budget: the build step reports it finished.
  const auto finished = events_.of<events::SubtaskCompleted>();
  ASSERT_EQ(finished.size(), 1U);
  EXPECT_EQ(finished[0].id, "frontend.implement");
  // ok only says that the step was answered in time. It is true here although the phase itself
  // ends as degraded.
  EXPECT_TRUE(finished[0].ok);
  // The plan the base wrote passed the keep test.
  EXPECT_EQ(read_file(output("notes-execution-plan.md")), kPlan);
}

// The README is a change in the workspace, so the first check passes. It is not real source,
// though, so the count stays at 0 → 0 and the second check degrades the phase.
TEST_F(PreviewFlow, NewFilesThatAreNoRealSourceFailTheSourceCount) {
  commit_documents();
  use_base({answer_after("Role: senior frontend engineer.", "Done.",
                         [this](const auto&) { write_file(root() / "web/README.md", "# web\n"); })});
  const PipelineOutcome outcome = run_spec_to_preview(runner_, true);
  ASSERT_EQ(outcome.outcomes.size(), 2U);
  EXPECT_TRUE(outcome.outcomes[1].degraded);
  EXPECT_FALSE(events_.has_line_containing("工作区无文件变更"));
  EXPECT_TRUE(events_.has_line_starting(
      "[warn] frontend：底座报告了实现，但真实源码文件数未增加（0 → 0）—— 按降级处理（疑似只回了文字、未落盘）。"));
}

// The reviewer's raw reply and what must follow from it. fix_turn and accepts are separate because
// a verdict can refuse the design and still give nothing to fix.
struct DesignCase {
  std::string verdict_reply;
  bool fix_turn;
  bool accepts;
  std::size_t blocking;  // the usable issues the ledger row counts
};

class PreviewFlowDesign : public PreviewFlow, public ::testing::WithParamInterface<DesignCase> {};

// The frontend rule writes a real source file, so the phase passes both file checks and the design
// review is reached. The designer is asked once in every case: a fix turn is not followed by a
// second review.
TEST_P(PreviewFlowDesign, DesignVerdictGivesAtMostOneFixTurn) {
  const DesignCase c = GetParam();
  commit_documents();
  auto base = use_base({
      answer("senior engineering manager", std::string(kPlan)),
      answer_after("Role: senior frontend engineer.", "Implemented.",
                   [this](const auto&) {
                     write_file(root() / "web/src/App.tsx", "export function App() { return null; }\n");
                   }),
      answer("STRICT senior product designer", c.verdict_reply),
      answer("STRICT tech lead",
             R"({"biggest_risk": "no error states", "missing": ["loading view"], "ready": false})"),
      answer("商业级设计审查问题", "Fixed the design."),
  });
  const PipelineOutcome outcome = run_spec_to_preview(runner_, true);
  ASSERT_EQ(outcome.outcomes.size(), 2U);
  EXPECT_FALSE(outcome.outcomes[1].degraded);
  EXPECT_TRUE(markers().empty());

  EXPECT_TRUE(events_.has_line_starting("[wait] 正在评审 UI 设计（对照设计法/反 AI-slop）…"));
  EXPECT_EQ(requests_with(*base, "STRICT senior product designer reviewing a frontend"), 1U);
  EXPECT_EQ(requests_with(*base, "商业级设计审查问题"), c.fix_turn ? 1U : 0U);
  // The issue must directly follow the heading line. In the case where the reply has a space
  // before the issue, this also shows that issues are trimmed before they are shown.
  EXPECT_EQ(events_.has_line_starting("[design] 智能设计审：UI 还不够商业级，打回修以下问题…\n- Inter font everywhere"),
            c.fix_turn);
  if (c.fix_turn) {
    // The fix request has to carry both the issues found and the original requirement from the
    // runner, so the base knows what to change and for which product.
    EXPECT_EQ(requests_with(*base, "设计问题:\n- Inter font everywhere"), 1U);
    EXPECT_EQ(requests_with(*base, "把 a small notes app with a list and an editor 的前端 UI 提升到商业级。"), 1U);
  }

  const std::string ledger = read_file(root() / ".tolvar/team-ledger.jsonl");
  const std::size_t row = ledger.find("\"role\":\"senior-designer\"");
  // Without this row there was no recorded verdict, and the checks on its values would mean
  // nothing, so the test ends here.
  ASSERT_NE(row, std::string::npos);
  EXPECT_NE(ledger.find(std::string("\"accepts\":") + (c.accepts ? "true" : "false")), std::string::npos);
  EXPECT_NE(ledger.find("\"blocking\":" + std::to_string(c.blocking)), std::string::npos) << ledger;

  // The tech lead's block follows.
  EXPECT_TRUE(events_.has_line_starting("[preview] 智能评审中…技术负责人审查前端预览"));
  // The reply gives its fields in another order than the message shows them. "ready": false is
  // what leads to the last line, which advises redoing the frontend before confirming.
  EXPECT_TRUE(events_.has_line_starting("[preview] 智能评审（共享底座的脑子，确认前先看一眼）：\n  · 最大风险：no error states\n"
                                        "  · 弱/缺：loading view\n  · 评估：建议先描述要改的地方重做前端，再确认。"));
}

// In the second case the JSON sits in a fence after some prose and has no commercial_grade, which
// counts as not accepted. In the third an accepted design keeps its one issue in the ledger
// without a fix turn. In the last the design is refused, but with no issues there is nothing to
// send back.
INSTANTIATE_TEST_SUITE_P(
    PreviewFlow, PreviewFlowDesign,
    ::testing::Values(
        // The array form, with a blank issue that is neither shown nor recorded.
        DesignCase{R"([["Inter font everywhere", "  "], false])", true, false, 1},
        DesignCase{"Verdict:\n```json\n{\"issues\": [\" Inter font everywhere \"]}\n```", true, false, 1},
        DesignCase{R"({"issues": ["minor spacing"], "commercial_grade": true})", false, true, 1},
        DesignCase{R"({"issues": [], "commercial_grade": false})", false, false, 0}));

// The old contract must not survive a failed renewal, or later phases would follow outdated terms.
// A reply of only whitespace counts as no contract, so no file is left and no success line
// appears.
TEST_F(PreviewFlow, ContractIsDeletedBeforeTheCallAndBlankReplyLeavesNone) {
  write_documents();
  write_file(output("notes-contract.md"), "## Tech Stack\nold contract\n");
  auto base = use_base({answer("distilling THREE approved planning documents", "  \n")});
  (void)run_spec_to_preview(runner_, true);
  EXPECT_EQ(requests_with(*base, "distilling THREE approved planning documents"), 1U);
  EXPECT_FALSE(fs::exists(output("notes-contract.md")));
  EXPECT_TRUE(events_.has_line_starting("[contract] 把已批准的三文档蒸馏成绑定流水线契约，后续阶段统一遵循…"));
  EXPECT_FALSE(events_.has_line_starting("[contract] 流水线契约已生成"));
}

// The leading spaces and the final newline are there to catch trimming: a reply that is not blank
// must reach the file unchanged.
TEST_F(PreviewFlow, ContractReplyIsWrittenAsItCame) {
  write_documents();
  const std::string contract = "  ## Tech Stack\nReact + Vite\n\n## API Surface\n| GET | /api/notes |\n";
  use_base({answer("distilling THREE approved planning documents", contract)});
  (void)run_spec_to_preview(runner_, true);
  EXPECT_EQ(read_file(output("notes-contract.md")), contract);
  EXPECT_TRUE(events_.has_line_starting("[contract] 流水线契约已生成，build 阶段将统一遵循。"));
}

// The PRD is only whitespace and the other two documents do not exist, so there is nothing to
// distil. The earlier contract stays in this case, because deletion belongs to the path that makes
// the call.
TEST_F(PreviewFlow, BlankDocumentsMakeNoContractCall) {
  write_file(output("notes-contract.md"), "earlier contract");
  write_file(output("notes-prd.md"), " \n");
  auto base = use_base({});
  (void)run_spec_to_preview(runner_, true);
  EXPECT_EQ(requests_with(*base, "distilling THREE approved planning documents"), 0U);
  EXPECT_FALSE(events_.has_line_starting("[contract]"));
  EXPECT_EQ(read_file(output("notes-contract.md")), "earlier contract");
}

// The base needs 30 seconds and the budget is one, so the plan is given up. The message says 0
// minutes because one second is less than a whole minute. The skeleton plan takes the missing
// plan's place, a marker is left beside it, and the run still reaches the preview gate.
TEST_F(PreviewFlow, PlanOverBudgetIsDroppedAndTheRunGoesOn) {
  ScopedEnv budget("TOLVAR_PHASE_BUDGET_SECS", "1");
  write_documents();
  use_base({slow_answer("senior engineering manager", std::string(kPlan), std::chrono::seconds(30))});
  const PipelineOutcome outcome = run_spec_to_preview(runner_, true);
  ASSERT_EQ(outcome.outcomes.size(), 2U);
  EXPECT_TRUE(outcome.outcomes[0].degraded);
  EXPECT_TRUE(events_.has_line_starting(
      "[warn] spec 阶段超出时间预算（约 0 分钟）— 保留已生成的产物，标记为降级，继续推进下一步（顾问/评审为非阻塞，丢弃不影响硬门）。"));
  EXPECT_NE(read_file(output("notes-execution-plan.md")).find("Skeleton execution plan"), std::string::npos);
  EXPECT_TRUE(fs::exists(output("notes-execution-plan.md.DEGRADED")));
  EXPECT_EQ(outcome.gate, Gate::PreviewConfirm);
}

// The base fails, but a usable plan is already on disk and must not be replaced by the skeleton.
// The phase is degraded all the same, since this run produced no plan of its own.
TEST_F(PreviewFlow, MissingPlanReplyKeepsAnEarlierPlanThatPassesTheKeepTest) {
  write_documents();
  write_file(output("notes-execution-plan.md"), kPlan);
  use_base({failing_rule("senior engineering manager", "exited with code 2")});
  const PipelineOutcome outcome = run_spec_to_preview(runner_, true);
  ASSERT_FALSE(outcome.outcomes.empty());
  EXPECT_TRUE(outcome.outcomes[0].degraded);
  EXPECT_EQ(read_file(output("notes-execution-plan.md")), kPlan);
}

// A clock that jumps straight to whatever deadline is waited for, so a
// fifteen-minute budget runs out at once.
class JumpingClock final : public WaitClock {
 public:
  Clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Never blocks. A result that is ready wins over the deadline; otherwise the time moves to the
  // deadline and the wait reports a timeout. The caller's lock is left alone, and mutex_ guards
  // only the time.
  bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable&, Clock::time_point deadline,
                  const std::function<bool()>& ready) const override {
    if (ready()) return true;
    std::lock_guard lock(mutex_);
    // max keeps the clock from running backwards when a deadline already lies in the past.
    now_ = std::max(now_, deadline);
    return false;
  }

 private:
  // Both members are mutable because the interface's methods are const, yet waiting has to move
  // the time on.
  mutable std::mutex mutex_;
  mutable Clock::time_point now_ = Clock::now();
};

// Zero is treated like no setting, so the default budget applies, and the warning names it as 15
// minutes.
TEST_F(PreviewFlow, UnsetBudgetOfZeroNamesFifteenMinutes) {
  ScopedEnv budget("TOLVAR_PHASE_BUDGET_SECS", "0");
  const JumpingClock clock;
  bool stopped = false;
  const bool in_time = run_within_phase_budget(
      runner_, Phase::Frontend,
      [&](std::stop_token own) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The predicate is always false, so only a stop request ends this wait.
        // condition_variable_any is used because its wait accepts a stop token, which
        // std::condition_variable does not.
        cv.wait(lock, own, [] { return false; });
        stopped = own.stop_requested();
      },
      {}, clock);
  EXPECT_FALSE(in_time);
  // stopped is a plain bool written by the step and captured by reference, so the step must have
  // finished before the call returns.
  EXPECT_TRUE(stopped) << "the dropped step is stopped, not left running";
  EXPECT_EQ(events_.lines(), (std::vector<std::string>{
                                 "[warn] frontend 阶段超出时间预算（约 15 分钟）— 保留已生成的产物，标记为降级，继续推进下一步（"
                                 "顾问/评审为非阻塞，丢弃不影响硬门）。"}));
}

// Stop is requested before the call, so the step counts as not finished. The result is false just
// as for a spent budget, and only the missing warning tells the two apart.
TEST_F(PreviewFlow, StoppedStepSaysNothing) {
  std::stop_source source;
  source.request_stop();
  const bool in_time = run_within_phase_budget(runner_, Phase::Frontend, [](std::stop_token) {}, source.get_token());
  EXPECT_FALSE(in_time);
  EXPECT_TRUE(events_.lines().empty());
}

}  // namespace
}  // namespace tolvar::agent::pipeline
