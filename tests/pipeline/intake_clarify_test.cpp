// The clarification step at the start of a run, in a temporary project.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "agent/state/errors.hpp"
#include "agent/state/next_step.hpp"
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
using test_support::read_file;
using test_support::ScopedLang;
using test_support::write_file;
using testing::ScriptedRuntime;

// Serves both as the scripted reply and as the expected file content, so the comparison covers
// line breaks and the final newline too.
constexpr std::string_view kInterpretation =
    "## 需求理解\n做一个给自由职业者用的计时工具。\n\n"
    "## 关键假设(将据此自动推进;如需调整,直接回复修改)\n1. 目标用户:自由职业者\n";

class ClarifyTest : public ::testing::Test {
 protected:
  // Guarded is the starting mode because it stops at the gate; tests for other modes change it
  // before the run. As no slug is set, the `p` in the file names matches the project folder.
  ClarifyTest()
      : project_({.folder = "p", .cleared = {"TOLVAR_KNOWLEDGE_DIR"}}), lang_(i18n::Lang::ZhCn) {
    runner_.project_root = project_.root();
    runner_.requirement = "A time tracker";
    runner_.trust = state::TrustMode::Guarded;
    runner_.events = events_.sink();
  }

  // Installs a base that gives the same reply to each request. It returns the scripted type so
  // that a test can look at the requests; a test that ignores the result loses nothing, as the
  // runner shares ownership.
  std::shared_ptr<ScriptedRuntime> use(std::string reply) {
    auto runtime = testing::scripted({testing::reply_rule("", std::move(reply))});
    runner_.runtime = runtime;
    return runtime;
  }
  fs::path clarify_file() const { return runner_.project_root / "output" / "p-clarify.md"; }
  std::vector<std::string> logs() const { return events_.lines(); }
  state::WorkflowState saved_state() const {
    auto load = state::load_workflow_state(runner_.project_root);
    auto* record = std::get_if<state::WorkflowState>(&load);
    if (record == nullptr) throw std::runtime_error("no workflow state");
    return *record;
  }
  // Holds for each way of stopping here: no phase has finished, so there are no outcomes, and
  // `Research` is only the position at which the run waits. The saved record must agree with the
  // returned outcome, because a later command continues from the file.
  void expect_stopped_at_clarify(const PipelineOutcome& outcome) const {
    EXPECT_TRUE(outcome.outcomes.empty());
    EXPECT_EQ(outcome.gate, state::Gate::Clarify);
    EXPECT_EQ(outcome.phase, state::Phase::Research);
    const auto state = saved_state();
    EXPECT_EQ(state.phase, "research");
    EXPECT_EQ(state.active_gate, "clarify");
    EXPECT_FALSE(fs::exists(state::run_lock_path(runner_.project_root)));
  }

  testing::TempProject project_;
  ScopedLang lang_;
  // Declared before `runner_`, which holds its sink and must be destroyed first.
  testing::EventLog events_;
  AgentRunner runner_;
};

TEST_F(ClarifyTest, GuardedLiveWritesTheInterpretationAndStopsAtTheGate) {
  auto base = use(std::string(kInterpretation));
  const PipelineOutcome outcome = run_clarify(runner_, /*live=*/true);

  EXPECT_EQ(read_file(clarify_file()), kInterpretation);
  // One call is enough for the interpretation. The assertion also guards the indexing below.
  ASSERT_EQ(base->requests().size(), 1u);
  EXPECT_NE(base->requests()[0].system->find("Role: senior product manager doing requirements intake."),
            std::string::npos);
  EXPECT_NE(base->requests()[0].messages.back().content.find(
                "## Requirement\n\nA time tracker\n\nWrite the interpretation + assumptions now."),
            std::string::npos);

  const auto seen = events_.all();
  ASSERT_GE(seen.size(), 4u);
  // The run and its phase are announced before the gate, so a reader of the events knows what the
  // question belongs to.
  EXPECT_EQ(std::get<events::RunStarted>(seen[0]), (events::RunStarted{"p", "A time tracker"}));
  EXPECT_EQ(std::get<events::PhaseStarted>(seen[1]).phase, state::Phase::Research);
  const auto gate = std::find_if(seen.begin(), seen.end(), [](const events::EngineEvent& e) {
    return std::holds_alternative<events::GateOpened>(e);
  });
  ASSERT_NE(gate, seen.end());
  // The clarify gate carries no choices, as its answer is free text; the docs gate in the offline
  // golden run does carry them.
  EXPECT_EQ(std::get<events::GateOpened>(*gate), (events::GateOpened{state::Gate::Clarify, std::nullopt}));

  const auto lines = logs();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "[clarify] 正在生成需求澄清问题…");
  // The prompt line and the interpretation arrive as one log event, joined by a newline, after the
  // file was written.
  EXPECT_EQ(lines.back(), "请回答以下澄清问题（逐条回答，或输入 c 跳过）：\n" + std::string(kInterpretation));
  expect_stopped_at_clarify(outcome);
}

TEST_F(ClarifyTest, ApprovalFoldsTheUsersAnswersNotTheInterpretation) {
  use(std::string(kInterpretation));
  run_clarify(runner_, /*live=*/true);
  write_file(runner_.project_root / "output" / "p-clarify-answers.md", "\n1. 只要网页版\n\n");
  // Drops the events of the first run, so that `front()` below is the run started by the approval.
  events_.clear();

  // The approval goes on into research and docs; offline templates let it reach the next gate
  // without scripted replies.
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
  const PipelineOutcome outcome = run_gates_auto(runner_, state::Gate::Clarify, /*live=*/false);
  EXPECT_EQ(outcome.gate, state::Gate::DocsConfirm);
  const auto started = events_.of<events::RunStarted>();
  ASSERT_FALSE(started.empty());
  // The answers file holds `\n1. 只要网页版\n\n`, and only `1. 只要网页版` is added, trimmed, below its
  // heading. Because the whole string is compared, any text from the interpretation would fail the
  // test.
  EXPECT_EQ(started.front().requirement, "A time tracker\n\n## 用户澄清回答\n\n1. 只要网页版");
}

// Offline there are no questions: instead of asking for answers to nothing,
// the line says so and how to go on, in the words of the surface reading it.
TEST_F(ClarifyTest, GuardedOfflineSaysThereAreNoQuestions) {
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
  // Both passes use the same project, so the second also shows that a clarification already
  // waiting does not change the result.
  for (const Surface surface : {Surface::Ui, Surface::CommandLine}) {
    runner_.surface = surface;
    events_.clear();
    const PipelineOutcome outcome = run_clarify(runner_, /*live=*/false);
    const std::string line = surface == Surface::Ui
                                 ? std::string(i18n::t("clarify.no_questions_ui"))
                                 : i18n::t_args("clarify.no_questions_cli", {state::shell_command(state::NextStep::Continue)});
    // Exactly one line: the message about preparing questions, seen in the live run, must not
    // appear when none are prepared.
    EXPECT_EQ(logs(), std::vector<std::string>{line});
    EXPECT_FALSE(fs::exists(clarify_file()));
    expect_stopped_at_clarify(outcome);
  }
  // The expected lines above come from the same catalogue as the actual ones, so this checks the
  // command literally.
  EXPECT_NE(clarify_prompt_line(Surface::CommandLine, "p", "").find("`tolvar continue`"), std::string::npos);
}

// The clarification stands where research starts: a lane that runs research
// announces it, a lane that skips research (a light change, a bug fix) never
// starts that phase and does not announce it.
TEST_F(ClarifyTest, ResearchIsAnnouncedOnlyForALaneThatRunsIt) {
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
  // Each requirement is paired with whether its lane runs research: a new product does, a colour
  // change to a title and a login bug fix do not.
  const std::vector<std::pair<std::string, bool>> cases{
      {"A time tracker", true}, {"首页标题改个颜色", false}, {"修复登录页点击提交没有反应的 bug", false}};
  for (const auto& [requirement, announced] : cases) {
    SCOPED_TRACE(requirement);
    runner_.requirement = requirement;
    events_.clear();
    // The resting place is the same for the three lanes; even where research is skipped, the saved
    // phase reads `research`.
    expect_stopped_at_clarify(run_clarify(runner_, /*live=*/false));
    const auto started = events_.of<events::PhaseStarted>();
    // Compares the full list, so a wrong phase or a second announcement fails as well as a missing
    // one.
    EXPECT_EQ(started, announced ? std::vector<events::PhaseStarted>{{state::Phase::Research}}
                                 : std::vector<events::PhaseStarted>{});
  }
}

TEST(ClarifyPromptLine, TheQuestionsSayWhereTheAnswersGo) {
  EXPECT_EQ(clarify_prompt_line(Surface::Ui, "p", "1. who?\n"), "请回答以下澄清问题（逐条回答，或输入 c 跳过）：\n1. who?\n");
  const std::string cli = clarify_prompt_line(Surface::CommandLine, "p", "1. who?\n");
  EXPECT_EQ(cli, i18n::t_args("clarify.questions_cli", {"p", "tolvar continue"}) + "\n1. who?\n");
  EXPECT_NE(cli.find("`tolvar continue`"), std::string::npos) << cli;
  EXPECT_NE(cli.find("output/p-clarify-answers.md"), std::string::npos) << cli;
  // The `c` shortcut belongs to the interface; the command line must not offer a key that it
  // doesn't read.
  EXPECT_EQ(cli.find(" c "), std::string::npos) << cli;
  // Text of only spaces and newlines counts as no questions, the same as an empty string.
  EXPECT_EQ(clarify_prompt_line(Surface::CommandLine, "p", " \n"),
            i18n::t_args("clarify.no_questions_cli", {"tolvar continue"}));
}

TEST_F(ClarifyTest, BlankReplyKeepsTheEarlierFile) {
  // An interpretation from an earlier run, which an empty answer must not overwrite.
  write_file(clarify_file(), "## 需求理解\n旧的理解\n");
  runner_.trust = state::TrustMode::Plan;  // behaves as guarded
  use(" \n\t");
  const PipelineOutcome outcome = run_clarify(runner_, /*live=*/true);
  EXPECT_EQ(read_file(clarify_file()), "## 需求理解\n旧的理解\n");
  // The prompt shows the kept file, so the user answers what is actually on disk and not a blank
  // reply.
  EXPECT_EQ(logs().back(), "请回答以下澄清问题（逐条回答，或输入 c 跳过）：\n## 需求理解\n旧的理解\n");
  expect_stopped_at_clarify(outcome);
}

TEST_F(ClarifyTest, AutoTierSkipsToTheInitialBlock) {
  runner_.trust = state::TrustMode::Auto;
  runner_.runtime = std::make_shared<runtime::OfflineRuntime>();
  const PipelineOutcome outcome = run_clarify(runner_, /*live=*/false);

  ASSERT_FALSE(events_.all().empty());
  // The skip is announced as the very first event, ahead of the start of the run it leads into.
  EXPECT_EQ(std::get<events::Log>(events_.all().front()).text,
            "[auto] 已自动通过澄清（用原始需求，不再追问）。想逐条回答就切到 /mode guarded。");
  // The command line has no /mode: its line names the flag instead.
  runner_.surface = Surface::CommandLine;
  events_.clear();
  (void)run_clarify(runner_, /*live=*/false);
  EXPECT_EQ(std::get<events::Log>(events_.all().front()).text, std::string(i18n::t("auto.clarify_skipped_cli")));
  EXPECT_FALSE(fs::exists(clarify_file()));
  // `outcome` belongs to the first run, while the state read below was saved by the second; both
  // rest at the docs gate.
  EXPECT_EQ(outcome.gate, state::Gate::DocsConfirm);
  EXPECT_EQ(outcome.phase, state::Phase::DocsConfirm);
  EXPECT_EQ(saved_state().active_gate, "docs_confirm");
}

// The file has to be written before the gate opens and the state is saved. Otherwise a later
// command would find a clarify gate with no questions behind it.
TEST_F(ClarifyTest, UnwritableClarificationFileIsAnErrorAndOpensNoGate) {
  // A directory where the file belongs: the write cannot replace it.
  fs::create_directories(clarify_file());
  use(std::string(kInterpretation));
  EXPECT_THROW(run_clarify(runner_, /*live=*/true), Error);
  for (const auto& event : events_.all()) EXPECT_FALSE(std::holds_alternative<events::GateOpened>(event));
  // The failed run must leave the project free to start again: no saved gate and no lock.
  EXPECT_FALSE(fs::exists(state::workflow_state_path(runner_.project_root)));
  EXPECT_FALSE(fs::exists(state::run_lock_path(runner_.project_root)));
}

TEST_F(ClarifyTest, HeldLockFailsBeforeAnything) {
  // Kept in scope for the whole test. The text written over the lock file names process 1, which
  // exists on any running Unix system, together with this host, this boot and the current time, so
  // that the entry can't be taken for a stale one.
  const state::RunLock held = state::acquire_run_lock(runner_.project_root);
  ASSERT_TRUE(held.owned());
  // Held by this very process, the lock would be taken over; make it look like another live process's.
  write_file(state::run_lock_path(runner_.project_root), "pid=1 host=" + state::current_host_name() +
                                                             " ts=" + std::to_string(std::time(nullptr)) +
                                                             " boot=" + state::boot_id() + "\n");
  auto base = use(std::string(kInterpretation));
  EXPECT_THROW(run_clarify(runner_, /*live=*/true), state::AlreadyExistsError);
  // The lock is taken before the run is announced, so a refused run shows no start that nothing
  // would follow.
  EXPECT_TRUE(events_.all().empty());
  EXPECT_TRUE(base->requests().empty());
  EXPECT_FALSE(fs::exists(clarify_file()));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
