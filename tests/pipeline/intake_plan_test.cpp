/*
 * Checks the two steps that precede the pipeline's phases: choosing which phases to skip, and
 * telling the user how the request was understood. Planning compares a task profile's phases with
 * the full set, merges the missing ones into the run's own skip list and builds one line about
 * them. The intake analysis asks the scripted base for a JSON plan and prints it as a summary.
 * Every failure there is quiet, so the tests compare the exact lines recorded by the event log.
 */
#include "agent/pipeline/intake.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/quality/phase_chain.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_runtime.hpp"

namespace tolvar::agent::pipeline {
namespace {

using state::Phase;
using team::TaskKind;
using test_support::ScopedEnv;
using testing::ScriptedRuntime;

// Takes the phase list apart from the kind, so a test can pair a kind with phases that differ from
// its usual chain.
TaskProfile profile(TaskKind kind, std::vector<Phase> phases, std::string note) {
  return TaskProfile{kind, std::move(phases), std::move(note)};
}

TEST(IntakePlanTest, GreenfieldSkipsNothingAndShowsNoLine) {
  const auto analysis =
      analyse_plan(profile(TaskKind::Greenfield, quality::phase_chain(TaskKind::Greenfield), "n"), {});
  EXPECT_TRUE(analysis.skip.empty());
  EXPECT_TRUE(analysis.skipped.empty());
  EXPECT_FALSE(task_line(analysis));
}

TEST(IntakePlanTest, FrontendOnlyAddsBackendAndNamesIt) {
  const auto analysis = analyse_plan(profile(TaskKind::FrontendOnly, quality::phase_chain(TaskKind::FrontendOnly),
                                             "偏前端 — 重点在前端实现与预览确认"),
                                     {"delivery"});
  // The two lists differ in meaning: skip merges the run's own entries with the plan's, while
  // skipped holds just the phases missing from the profile. Delivery was the run's wish, so it is
  // in skip, yet the plan line names backend alone.
  EXPECT_EQ(analysis.skip, (std::vector<std::string>{"delivery", "backend"}));
  EXPECT_EQ(analysis.skipped, (std::vector<Phase>{Phase::Backend}));
  EXPECT_EQ(task_line(analysis), "[plan] 动态规划：frontend_only — 偏前端 — 重点在前端实现与预览确认；本次跳过 backend");
}

TEST(IntakePlanTest, BugfixKeepsRunEntriesFirstAndAddsEachNameOnce) {
  const auto analysis =
      analyse_plan(profile(TaskKind::Bugfix, quality::phase_chain(TaskKind::Bugfix), "小修复"), {"research", "Docs"});
  // Duplicates are found by exact spelling. "research" is already there and is not added again,
  // but "Docs" does not equal "docs", so both remain. The run's entries keep their place at the
  // front.
  EXPECT_EQ(analysis.skip,
            (std::vector<std::string>{"research", "Docs", "docs", "docs_confirm", "preview_confirm", "delivery"}));
  // The line is built from the phases the plan leaves out, so research is named even though the
  // run had already listed it.
  EXPECT_EQ(task_line(analysis),
            "[plan] 动态规划：bugfix — 小修复；本次跳过 research / docs / docs_confirm / preview_confirm / delivery");
}

TEST(IntakePlanTest, LightWithBackendRemovedSkipsItToo) {
  // The phase list decides, not the kind: three phases are kept, so the other six are reported in
  // pipeline order, backend among them.
  const auto analysis =
      analyse_plan(profile(TaskKind::Light, {Phase::Spec, Phase::Frontend, Phase::Quality}, "轻量档"), {});
  EXPECT_EQ(analysis.skipped, (std::vector<Phase>{Phase::Research, Phase::Docs, Phase::DocsConfirm,
                                                  Phase::PreviewConfirm, Phase::Backend, Phase::Delivery}));
}

TEST(IntakePlanTest, TheRequirementChoosesTheLane) {
  testing::EventLog lines;
  AgentRunner runner;
  runner.events = lines.sink();
  runner.skip = {"research"};

  // A new product runs every phase: only the user's own skip stays, and no plan line is said.
  const auto product = run_plan_analysis(runner, "做一个待办应用");
  EXPECT_EQ(product.skip, (std::vector<std::string>{"research"}));
  EXPECT_TRUE(product.skipped.empty());
  EXPECT_TRUE(lines.lines().empty());

  // A bug fix skips the documents, the gates and the delivery, and says so.
  const auto bugfix = run_plan_analysis(runner, "修复按钮样式的 bug");
  EXPECT_EQ(bugfix.skipped, (std::vector<Phase>{Phase::Research, Phase::Docs, Phase::DocsConfirm,
                                                Phase::PreviewConfirm, Phase::Delivery}));
  EXPECT_EQ(bugfix.skip, (std::vector<std::string>{"research", "docs", "docs_confirm", "preview_confirm", "delivery"}));
  // The log is not cleared between the two calls, so a count of one also confirms that the first
  // call stayed silent. The ASSERT guards the index below.
  ASSERT_EQ(lines.lines().size(), 1u);
  EXPECT_NE(lines.lines()[0].find("小修复"), std::string::npos) << lines.lines()[0];
}

TEST(IntakeSummaryTest, ShowsTrimmedFieldsInOrder) {
  team::IntakePlan plan;
  plan.product_type = "  SaaS 看板  ";
  plan.complexity = " medium ";
  plan.core_features = {" 登录 ", "", "看板"};
  // Blank risks are dropped before the limit of three is applied: r1, r3 and r4 are shown and r5
  // is cut. Counting first would have used up a place on the blank and lost r4.
  plan.key_risks = {"r1", "  ", "r3", " r4 ", "r5"};
  EXPECT_EQ(intake_summary(plan),
            "[plan] 我先这样理解你的需求（共享底座的脑子分析）：\n"
            "  · 产品类型：SaaS 看板 · 复杂度 medium\n"
            "  · 核心功能：登录、看板\n"
            "  · 注意：r1\n"
            "  · 注意：r3\n"
            "  · 注意：r4\n"
            "  接下来按这个理解去研究→出三份核心文档，理解有偏差就告诉我。");
}

TEST(IntakeSummaryTest, EdgeShapes) {
  team::IntakePlan type_only;
  type_only.product_type = " shop ";
  EXPECT_EQ(intake_summary(type_only),
            "[plan] 我先这样理解你的需求（共享底座的脑子分析）：\n  · 产品类型：shop\n"
            "  接下来按这个理解去研究→出三份核心文档，理解有偏差就告诉我。");

  team::IntakePlan blank_features;
  blank_features.complexity = "simple";  // no product type: no product line at all
  // A list holding nothing but blanks still prints the feature heading with nothing after it,
  // whereas the empty list in the cases above and below prints no feature line.
  blank_features.core_features = {" ", ""};
  EXPECT_EQ(intake_summary(blank_features),
            "[plan] 我先这样理解你的需求（共享底座的脑子分析）：\n  · 核心功能：\n"
            "  接下来按这个理解去研究→出三份核心文档，理解有偏差就告诉我。");

  EXPECT_EQ(intake_summary({}),
            "[plan] 我先这样理解你的需求（共享底座的脑子分析）：\n"
            "  接下来按这个理解去研究→出三份核心文档，理解有偏差就告诉我。");
}

class IntakeAnalysisTest : public ::testing::Test {
 protected:
  IntakeAnalysisTest() : timeout_("TOLVAR_ADVISORY_TIMEOUT_SECS", nullptr) {
    runner_.requirement = "做一个记账 App";
    runner_.events = lines_.sink();
  }
  // Hands back the same runtime the runner holds, so a test can read the request log after the
  // run.
  std::shared_ptr<ScriptedRuntime> use(ScriptedRuntime::Rule rule, bool offline = false) {
    auto runtime = testing::scripted({std::move(rule)}, {.offline = offline});
    runner_.runtime = runtime;
    return runtime;
  }
  static ScriptedRuntime::Rule reply(std::string text) { return testing::reply_rule("", std::move(text)); }

  ScopedEnv timeout_;
  testing::EventLog lines_;
  AgentRunner runner_;
};

constexpr std::string_view kFirstLine = "[plan] 智能评审中…正在理解你的需求（产品类型 / 复杂度 / 核心功能 / 风险）";

TEST_F(IntakeAnalysisTest, FencedReplyIsShownAsSummary) {
  // The prompt forbids a code fence, yet a fenced reply must still be read, since models often add
  // one.
  auto runtime =
      use(reply("```json\n{\"product_type\": \"记账\", \"complexity\": \"simple\", "
                "\"core_features\": [\"记一笔\"], \"key_risks\": [\"数据丢失\"]}\n```"));
  run_intake_analysis(runner_);
  ASSERT_EQ(lines_.lines().size(), 2u);
  EXPECT_EQ(lines_.lines()[0], kFirstLine);
  EXPECT_EQ(lines_.lines()[1],
            "[plan] 我先这样理解你的需求（共享底座的脑子分析）：\n  · 产品类型：记账 · 复杂度 simple\n"
            "  · 核心功能：记一笔\n  · 注意：数据丢失\n"
            "  接下来按这个理解去研究→出三份核心文档，理解有偏差就告诉我。");

  const auto requests = runtime->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The requirement set in the fixture's constructor reaches the base as the user message, behind
  // a short label.
  EXPECT_EQ(requests[0].messages.at(0).content, "需求:做一个记账 App");
  EXPECT_TRUE(requests[0].system->starts_with("You are a senior product director receiving a build request"));
  EXPECT_TRUE(requests[0].system->ends_with(
      "\"key_risks\": [\"…\", …]}\n\nReturn EXACTLY ONE JSON object and nothing else — no markdown, no code fence, "
      "no prose before or after."));
}

TEST_F(IntakeAnalysisTest, OfflineRuntimeShowsNothing) {
  auto runtime = use(reply(R"({"product_type": "x"})"), /*offline=*/true);
  run_intake_analysis(runner_);
  // Even the opening line is missing: the offline check comes before anything is announced.
  EXPECT_TRUE(lines_.lines().empty());
  EXPECT_TRUE(runtime->requests().empty());
}

TEST_F(IntakeAnalysisTest, FailuresEndSilentlyAfterTheFirstLine) {
  ScriptedRuntime::Rule error;
  error.error = "not logged in";
  // Three ways to fail: no JSON at all, a string where core_features needs a list, and a call that
  // returns an error. None of them adds a line of its own.
  for (const auto& rule : {reply("no json here"), reply(R"({"core_features": "x"})"), error}) {
    // Empties the shared record, which the runner's sink keeps writing to, so each pass is
    // compared with its own output alone.
    lines_.clear();
    use(rule);
    run_intake_analysis(runner_);
    EXPECT_EQ(lines_.lines(), std::vector<std::string>{std::string(kFirstLine)});
  }
}

}  // namespace
}  // namespace tolvar::agent::pipeline
