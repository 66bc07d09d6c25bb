#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/run.hpp"
#include "core/error.hpp"
#include "i18n/catalog.hpp"
#include "logged_out_bases.hpp"
#include "pipeline_test_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using agent::pipeline::PipelineOutcome;
using agent::state::Gate;
using agent::state::Phase;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::ScopedLang;
using test_support::TempDir;
using test_support::write_file;

using testing::Captured;
using testing::Workspace;

cmd::Run run_command_args(const fs::path& root, std::string requirement, std::string mode = "") {
  cmd::Run args;
  args.requirement = std::move(requirement);
  args.project_root = root;
  args.mode = std::move(mode);
  return args;
}

TEST(RunCommand, BlankRequirementFailsBeforeAnythingIsTouched) {
  Workspace ws;
  for (const bool with_backend : {false, true}) {
    cmd::Run args = run_command_args(ws.root, "   ");
    if (with_backend) args.backend = BackendArg::Codex;
    Captured c;
    try {
      (void)run_pipeline_command(args, c.io());
      FAIL() << "a blank requirement ran";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "empty requirement — describe what to build, e.g.\n  tolvar run \"做一个带邮箱登录的 SaaS 落地页\"");
    }
    EXPECT_TRUE(fs::is_empty(ws.root));
    EXPECT_EQ(c.out.str() + c.err.str(), "");
  }
}

PipelineOutcome paused_at(Gate gate) {
  PipelineOutcome outcome;
  outcome.gate = gate;
  return outcome;
}

TEST(RunCommandAuto, OverBudgetAtTheFirstStopApprovesNothing) {
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  AutoApprovals limits;
  limits.started = start;
  limits.budget_secs = 600;
  limits.now = [&] { return start + std::chrono::seconds(600); };
  int approvals = 0;
  std::vector<std::string> notices;
  const PipelineOutcome outcome = approve_gates_automatically(
      paused_at(Gate::Clarify), limits, [&](Gate) { ++approvals; return paused_at(Gate::DocsConfirm); },
      [&](std::string line) { notices.push_back(std::move(line)); });
  EXPECT_EQ(approvals, 0);
  EXPECT_EQ(outcome.gate, Gate::Clarify);
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_EQ(notices[0], auto_budget_notice(600, Gate::Clarify));
  EXPECT_NE(notices[0].find("约 10 分钟"), std::string::npos);
  EXPECT_NE(notices[0].find("gate（clarify）"), std::string::npos);
}

TEST(RunCommandAuto, AGateThatKeepsComingBackIsApprovedEightTimes) {
  AutoApprovals limits;
  limits.budget_secs = 3600;
  limits.started = std::chrono::steady_clock::now();
  std::vector<Gate> approved;
  const PipelineOutcome outcome = approve_gates_automatically(
      paused_at(Gate::PreviewConfirm), limits,
      [&](Gate gate) { approved.push_back(gate); return paused_at(Gate::PreviewConfirm); },
      [](std::string) { FAIL() << "no budget notice expected"; });
  EXPECT_EQ(approved.size(), 8U);
  EXPECT_EQ(outcome.gate, Gate::PreviewConfirm);
}

TEST(RunCommandAuto, ApprovalsFollowTheGatesUntilNoneIsLeft) {
  AutoApprovals limits;
  limits.budget_secs = 3600;
  limits.started = std::chrono::steady_clock::now();
  std::vector<Gate> approved;
  const PipelineOutcome outcome = approve_gates_automatically(
      paused_at(Gate::Clarify), limits,
      [&](Gate gate) {
        approved.push_back(gate);
        if (gate == Gate::Clarify) return paused_at(Gate::DocsConfirm);
        if (gate == Gate::DocsConfirm) return paused_at(Gate::PreviewConfirm);
        PipelineOutcome done;
        done.phase = Phase::Delivery;
        return done;
      },
      [](std::string) {});
  EXPECT_EQ(approved, (std::vector<Gate>{Gate::Clarify, Gate::DocsConfirm, Gate::PreviewConfirm}));
  EXPECT_FALSE(outcome.gate);
  EXPECT_EQ(outcome.phase, Phase::Delivery);
}

TEST(RunCommandOffline, GuardedRunStopsAtClarify) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  Captured c;
  EXPECT_EQ(run_pipeline_command(run_command_args(ws.root, "做一个带邮箱登录的 SaaS 落地页", "no-such-tier"), c.io()), 0);
  const auto state = agent::state::read_workflow_state(ws.root);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->active_gate, "clarify");
  EXPECT_EQ(state->backend, "");
  EXPECT_NE(c.err.str().find("> Pipeline started: shop\n"), std::string::npos) << c.err.str();
  EXPECT_NE(c.err.str().find("\n[gate]  Gate: clarify — run `tolvar continue` to proceed.\n"), std::string::npos);
  EXPECT_NE(c.out.str().find("Tolvar — pipeline paused.\n"), std::string::npos) << c.out.str();
  EXPECT_NE(c.out.str().find("  runtime: Offline deterministic templates (no AI; demos / CI)\n"), std::string::npos);
  // Offline there are no questions: the report says so and how to go on.
  EXPECT_NE(c.out.str().find("There are no clarifying questions to answer this time. Go on with:\n  tolvar continue "),
            std::string::npos)
      << c.out.str();
  EXPECT_FALSE(fs::exists(agent::state::run_lock_path(ws.root)));
}

// The offline templates write no source code, so their gate does not pass:
// the demo still shows every phase and exits 0, and its last lines say the
// gate did not pass and why, never "complete".
TEST(RunCommandOffline, AutoTierReachesDeliveryInOneCommand) {
  ScopedLang en(i18n::Lang::En);
  Workspace ws;
  Captured c;
  EXPECT_EQ(run_pipeline_command(run_command_args(ws.root, "a todo list app", "YOLO"), c.io()), 0);
  const auto state = agent::state::read_workflow_state(ws.root);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, "delivery");
  EXPECT_EQ(state->active_gate, "");
  const std::string out = c.out.str();
  EXPECT_TRUE(out.starts_with("Tolvar — pipeline finished — quality gate NOT passed.\n")) << out;
  EXPECT_EQ(out.find("complete"), std::string::npos) << out;
  const std::size_t verdict = out.find("\nQuality gate NOT passed (");
  ASSERT_NE(verdict, std::string::npos) << out;
  EXPECT_NE(out.find("\n  · Real source code present", verdict), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\nThe proof pack in `release/` records this build as it stands; it is not a passing "
                            "delivery.\nOffline, the templates write no real source code, so this gate cannot pass here: what is missing is a base. Install and log in to Claude Code, Codex or OpenCode, check it with `tolvar doctor`, then run again.\n"))
      << out;
  EXPECT_NE(c.err.str().find("> Phase: backend\n"), std::string::npos);
}

// One requirement of each lane, with what its run does offline and which
// phases put work to a base. Intake is the reading of the request before
// the first phase. `entered` is every phase the run announces as started, in
// order: a phase the lane skips is never announced.
struct LaneRunCase {
  std::string requirement;
  std::string kind;
  std::vector<std::string> entered;
  bool writes_docs;
  bool delivers;
  std::string headline;
  std::set<std::string> base_phases;
};

std::vector<LaneRunCase> lane_run_cases() {
  const std::string not_passed = "Tolvar — pipeline finished — quality gate NOT passed.";
  return {
      {"写一份竞品调研报告", "docs_only", {"research", "docs"}, true, false, "Tolvar — lean task complete",
       {"intake", "research", "docs"}},
      {"首页标题改个颜色", "light", {"spec", "frontend", "backend", "quality"}, false, false, not_passed,
       {"intake", "spec", "frontend", "backend"}},
      // A light change that names only a page has no backend phase, one that
      // names only a script no frontend phase.
      {"把落地页标题改个颜色", "light", {"spec", "frontend", "quality"}, false, false, not_passed,
       {"intake", "spec", "frontend"}},
      {"写个脚本把日志按日期归档", "light", {"spec", "backend", "quality"}, false, false, not_passed,
       {"intake", "spec", "backend"}},
      {"修复登录页点击提交没有反应的 bug", "bugfix", {"spec", "frontend", "backend", "quality"}, false, false,
       not_passed, {"intake", "spec", "frontend", "backend"}},
      {"build a REST API backend service with database and auth endpoints", "backend_only",
       {"research", "docs", "spec", "backend", "quality", "delivery"}, true, true, not_passed,
       {"intake", "research", "docs", "spec", "backend", "quality"}},
      {"a todo list app", "", {"research", "docs", "spec", "frontend", "backend", "quality", "delivery"}, true, true,
       not_passed, {"intake", "research", "docs", "spec", "frontend", "backend", "quality"}},
  };
}

// The phases a run announced as started ("> Phase: …" lines), in order.
std::vector<std::string> announced_phases(const std::string& err) {
  constexpr std::string_view kPhaseLine = "> Phase: ";
  std::vector<std::string> phases;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(kPhaseLine)) phases.push_back(line.substr(kPhaseLine.size()));
  return phases;
}

// Each requirement follows the one lane its "[plan]" line announced, from
// intake to its last line: the phases it enters, the gates it stops at, the
// files it writes and the headline it ends with.
TEST(RunCommandOffline, EachLaneRunsItsOwnPhasesToItsOwnEnd) {
  ScopedLang en(i18n::Lang::En);
  for (const LaneRunCase& c : lane_run_cases()) {
    SCOPED_TRACE(c.requirement);
    Workspace ws;
    Captured io;
    EXPECT_EQ(run_pipeline_command(run_command_args(ws.root, c.requirement, "YOLO"), io.io()), 0);
    const std::string out = io.out.str();
    const std::string err = io.err.str();
    if (!c.kind.empty()) {
      EXPECT_NE(err.find("[plan] Dynamic plan: " + c.kind + " "), std::string::npos) << err;
    }
    EXPECT_EQ(announced_phases(err), c.entered) << err;

    // No gate of a lane that skips the gates holds the run; the documents
    // lane ends where its documents were approved and writes no state after.
    const auto state = agent::state::read_workflow_state(ws.root);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->active_gate, c.kind == "docs_only" ? "docs_confirm" : "");

    const fs::path slug_doc = ws.root / "output";
    bool has_prd = false;
    if (fs::exists(slug_doc))
      for (const auto& entry : fs::directory_iterator(slug_doc))
        if (entry.path().filename().string().ends_with("-prd.md")) has_prd = true;
    EXPECT_EQ(has_prd, c.writes_docs);
    EXPECT_EQ(fs::exists(ws.root / "release"), c.delivers);
    if (c.kind == "docs_only") {
      for (const char* built : {"Dockerfile", "docker-compose.yml", "migrations"})
        EXPECT_FALSE(fs::exists(ws.root / built)) << built;
    }
    EXPECT_TRUE(out.starts_with(c.headline)) << out;
    // Only a run that delivered says so.
    EXPECT_EQ(out.find("Delivery complete"), std::string::npos) << out;
    if (!c.delivers) {
      EXPECT_EQ(out.find("release/"), std::string::npos) << out;
    }
  }
}

// The phase each call of a scripted base was made in: the workflow state the
// run had recorded when the base started, and "intake" for the reading of the
// request that comes before the first phase.
std::vector<std::string> lane_base_call_phases(const fs::path& record) {
  std::vector<std::string> phases;
  std::istringstream lines(read_file(record));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const auto event = nlohmann::json::parse(line);
    if (event.value("event", "") != "start") continue;
    const auto argv = event["argv"].get<std::vector<std::string>>();
    // The version probe and the refused session start are no phase's work.
    if (argv.empty() || argv.front() != "exec") continue;
    if (event["stdin"].get<std::string>().find("product director receiving a build request") != std::string::npos) {
      phases.emplace_back("intake");
      continue;
    }
    const auto& peek = event["peek"];
    phases.push_back(peek.is_string() ? nlohmann::json::parse(peek.get<std::string>()).value("phase", "?")
                                      : std::string("no state"));
  }
  return phases;
}

// The same requirements on a scripted Codex: a phase its lane runs puts its
// work to the base, a phase the lane skips never calls it. The base writes
// one source file, which the quality gate does not pass, so the code lanes
// stop at quality and the documents lane ends after its documents.
TEST(RunCommandBase, EachLaneCallsTheBaseOnlyInItsOwnPhases) {
  ScopedLang en(i18n::Lang::En);
  const fs::path bin = fs::path(TOLVAR_FIXTURES_DIR) / "host" / "bin";
  for (const LaneRunCase& c : lane_run_cases()) {
    SCOPED_TRACE(c.requirement);
    Workspace ws;
    const fs::path record = ws.dir.path() / "codex.jsonl";
    ScopedEnv codex("TOLVAR_CODEX_BIN", (bin / "codex").c_str());
    ScopedEnv key("OPENAI_API_KEY", "test-key");
    ScopedEnv record_env("FAKE_BASE_RECORD", record.c_str());
    ScopedEnv peek("FAKE_BASE_PEEK", ".tolvar/workflow-state.json");
    ScopedEnv steps("FAKE_BASE_STEPS", R"({"--version": [{"out": "codex-cli 0.46.0"}],
        "*": [{"write": "src/cart.ts",
               "content": "export function total(p: number[]): number {\n  return p.reduce((s, x) => s + x, 0);\n}\n"},
              {"reply": "Understood: the change is made."}]})");

    cmd::Run args = run_command_args(ws.root, c.requirement, "YOLO");
    args.backend = BackendArg::Codex;
    Captured io;
    int status = -1;
    try {
      status = run_pipeline_command(args, io.io());
    } catch (const Error& e) {
      status = 1;
      EXPECT_NE(e.message().find("quality gate not passed"), std::string::npos) << e.message();
    }
    EXPECT_EQ(status, c.kind == "docs_only" ? 0 : 1) << io.out.str();
    const std::string err = io.err.str();
    if (!c.kind.empty()) {
      EXPECT_NE(err.find("[plan] Dynamic plan: " + c.kind + " "), std::string::npos) << err;
    }

    const std::vector<std::string> calls = lane_base_call_phases(record);
    const std::set<std::string> called(calls.begin(), calls.end());
    EXPECT_EQ(called, c.base_phases) << fmt::format("{}", fmt::join(calls, " ")) << "\n" << err;
    // The lane's phases are announced up to quality, where the gate holds a
    // code lane; a skipped phase is never announced.
    std::vector<std::string> announced = c.entered;
    std::erase(announced, "delivery");
    EXPECT_EQ(announced_phases(err), announced) << err;
    const auto state = agent::state::read_workflow_state(ws.root);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->phase, c.kind == "docs_only" ? "docs_confirm" : "quality");
  }
}

TEST(RunCommandOffline, SecondRunOnABusyWorkspaceLeavesTheStateAlone) {
  Workspace ws;
  {
    Captured first;
    ASSERT_EQ(run_pipeline_command(run_command_args(ws.root, "first requirement"), first.io()), 0);
  }
  const std::string before = read_file(agent::state::workflow_state_path(ws.root));
  ws.hold_lock_elsewhere();
  Captured second;
  cmd::Run forced = run_command_args(ws.root, "second requirement");
  forced.force = true;  // past the paused run, up to the lock
  try {
    (void)run_pipeline_command(forced, second.io());
    FAIL() << "a second run started on a busy workspace";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "clarify phase failure");
    ASSERT_FALSE(e.causes().empty());
    EXPECT_NE(e.causes().front().find("run.lock"), std::string::npos);
  }
  EXPECT_EQ(read_file(agent::state::workflow_state_path(ws.root)), before);
}

TEST(RunCommandBase, MissingBaseFailsWithTheRunHint) {
  struct Case {
    i18n::Lang lang;
    std::string_view starts, ends;
  };
  const Case cases[] = {
      {i18n::Lang::En, "backend `codex` not available: `",
       "is not on PATH. Install / log in to the base CLI first, or omit --backend to run offline."},
      {i18n::Lang::ZhCn, "底座 `codex` 不可用：PATH 上找不到 `", "`。请先安装 / 登录底座 CLI，或去掉 --backend 以离线运行。"},
  };
  for (const Case& lang_case : cases) {
    ScopedLang lang(lang_case.lang);
    Workspace ws;
    ScopedEnv codex("TOLVAR_CODEX_BIN", (ws.dir.path() / "no-such-codex").c_str());
    cmd::Run args = run_command_args(ws.root, "build it");
    args.backend = BackendArg::Codex;
    Captured c;
    try {
      (void)run_pipeline_command(args, c.io());
      FAIL() << "a missing base ran";
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().starts_with(lang_case.starts)) << e.message();
      EXPECT_TRUE(e.message().ends_with(lang_case.ends)) << e.message();
    }
    EXPECT_FALSE(fs::exists(agent::state::workflow_state_path(ws.root)));
    EXPECT_EQ(c.err.str(), "");
  }
}


// Each base installed and not logged in, answering as the real CLI does with
// an empty home (codex-cli 0.177, Claude Code 2.1, opencode 1.19): the run
// stops before its first turn with the base's own words and the fix, and
// nothing of the run is started. A base that never answers stops at the
// first-answer bound, driven small here.
TEST(RunCommandBase, ABaseThatCannotAnswerStopsTheRunBeforeItsFirstTurn) {
  const fs::path bin = fs::path(TOLVAR_FIXTURES_DIR) / "host" / "bin";
  // How each base of the shared table is chosen, and its first-answer bound
  // (OpenCode never answers, so its bound is what ends the wait; it says why
  // in its log first).
  const struct {
    BackendArg backend;
    const char* bound;
  } runs[] = {{BackendArg::Codex, "60"}, {BackendArg::ClaudeCode, "60"}, {BackendArg::OpenCode, "3"}};
  static_assert(std::size(runs) == std::size(test_bases::kLoggedOutBases));
  for (const i18n::Lang lang : i18n::kAllLangs) {
    ScopedLang scoped(lang);
    for (std::size_t i = 0; i < std::size(runs); ++i) {
      const test_bases::LoggedOutBase& c = test_bases::kLoggedOutBases[i];
      SCOPED_TRACE(c.program);
      Workspace ws;
      ScopedEnv program(c.program_env, (bin / c.program).c_str());
      ScopedEnv record("FAKE_BASE_RECORD", (ws.dir.path() / "record.jsonl").c_str());
      ScopedEnv steps("FAKE_BASE_STEPS", c.steps);
      ScopedEnv bound("TOLVAR_FIRST_ANSWER_SECS", runs[i].bound);
      ScopedEnv xdg_data("XDG_DATA_HOME", (ws.dir.path() / "home" / ".local" / "share").c_str());
      ScopedEnv codex_home("CODEX_HOME", nullptr);
      ScopedEnv claude_dir("CLAUDE_CONFIG_DIR", nullptr);
      ScopedEnv openai("OPENAI_API_KEY", nullptr);
      ScopedEnv anthropic("ANTHROPIC_API_KEY", nullptr);
      ScopedEnv anthropic_token("ANTHROPIC_AUTH_TOKEN", nullptr);
      ScopedEnv oauth("CLAUDE_CODE_OAUTH_TOKEN", nullptr);
      cmd::Run args = run_command_args(ws.root, "a todo list app", "YOLO");
      args.backend = runs[i].backend;
      Captured io;
      std::string message;
      try {
        run_pipeline_command(args, io.io());
      } catch (const Error& e) {
        message = e.message();
      }
      ASSERT_FALSE(message.empty()) << io.out.str() << io.err.str();
      EXPECT_NE(message.find(c.words), std::string::npos) << message;
      // A base that keeps trying is heard while the call waits, not only at its end.
      if (std::string_view(c.program) == "opencode") {
        EXPECT_NE(io.err.str().find(i18n::t_args("base_ready.notice", {c.words})), std::string::npos) << io.err.str();
      }
      EXPECT_NE(message.find(i18n::t(c.fix)), std::string::npos) << message;
      // Stopped before the run began: no workflow record, no turn.
      EXPECT_FALSE(fs::exists(ws.state_path())) << message;
    }
  }
}

}  // namespace
}  // namespace tolvar::app::commands
