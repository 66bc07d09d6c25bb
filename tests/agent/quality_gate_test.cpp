// The quality gate's frame: the rules that set checks aside, the lane, the
// report file's exact form and whole evaluations of small workspaces.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/quality/debt_ledger.hpp"
#include "agent/quality/gate_scope.hpp"
#include "agent/quality/quality_gate.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using state::Phase;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

QualityCheck check(std::string name, std::string_view status, std::int32_t score = 50, std::string category = "quality",
                   float weight = 1.0F) {
  return QualityCheck{std::move(name), std::move(category), "desc", parse_check_status(status).value(), score, weight, "old"};
}

constexpr std::string_view kStaticText = "N/A — static frontend has no server/API/data surface to guard. (old)";
constexpr std::string_view kLeanText = "N/A — a lean build skips the research + three-doc phase. (old)";

TEST(QualityGateFrame, NotApplicableRulesTouchOnlyTheirListedChecksThatDidNotPass) {
  struct Case {
    QualityCheck in;
    bool static_frontend;
    bool lean_build;
    std::string status;
    std::string details;
  };
  const Case cases[] = {
      {check("Auth coverage", "failed"), true, false, "n/a", std::string(kStaticText)},
      {check("Auth coverage", "passed"), true, false, "passed", "old"},
      {check("Auth coverage", "failed"), false, true, "failed", "old"},
      {check("Ops artifacts present", "warning"), true, false, "n/a", std::string(kStaticText)},
      {check("Frontend↔contract conformance", "warning"), true, false, "n/a", std::string(kStaticText)},
      {check("Pre-PR security scan", "failed"), true, true, "failed", "old"},
      {check("Research content", "failed", 0, "artifact"), false, true, "n/a", std::string(kLeanText)},
      {check("PRD content", "warning"), false, true, "n/a", std::string(kLeanText)},
      {check("PRD content", "failed"), true, false, "failed", "old"},
      {check("Acceptance criteria depth", "warning", 0), false, true, "n/a", std::string(kLeanText)},
      {check("Design system completeness", "failed", 0), false, true, "n/a", std::string(kLeanText)},
      {check("Design system completeness", "failed", 0), false, false, "failed", "old"},
      {check("Discovery section", "passed"), false, true, "passed", "old"},
      {check("auth coverage", "failed"), true, false, "failed", "old"},
  };
  for (const Case& c : cases) {
    std::vector<QualityCheck> checks{c.in};
    mark_not_applicable(checks, c.static_frontend, c.lean_build);
    EXPECT_EQ(check_status_name(checks[0].status), c.status) << c.in.name;
    EXPECT_EQ(checks[0].details, c.details) << c.in.name;
    EXPECT_EQ(checks[0].score, c.in.score);
    EXPECT_EQ(checks[0].weight, c.in.weight);
  }
}

plan::PlanStep plan_step(std::string id, plan::Seat seat, std::vector<plan::EvidenceContract> evidence = {}) {
  plan::PlanStep step;
  step.id = std::move(id);
  step.seat = seat;
  step.evidence = std::move(evidence);
  return step;
}

// The director's gate judges what its plan asked for: a research brief no
// step was asked to write is not applicable; the architecture the architect
// was asked for still fails when it is missing.
TEST(QualityGateFrame, APlanSetsAsideWhatNoStepWasAskedFor) {
  plan::Plan plan;
  plan.steps = {plan_step("contract", plan::Seat::Architect), plan_step("api", plan::Seat::BackendEngineer)};
  const GateScope scope = plan_scope(plan, "notes", "Build a notes API");
  std::vector<QualityCheck> checks{check("Research content", "failed", 0, "artifact"),
                                   check("Discovery section", "warning", 60),
                                   check("API audit log", "failed", 0, "evidence"),
                                   check("Pagination strategy", "warning", 60, "contract"),
                                   check("UI/UX content", "failed", 0, "artifact"),
                                   check("Architecture content", "failed", 0, "artifact"),
                                   check("PRD content", "warning", 80, "artifact"),
                                   check("Build & test results", "failed", 0, "evidence")};
  mark_not_applicable(checks, false, scope);
  const std::string not_asked = "N/A — not asked for by this plan. (old)";
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(checks[i].status, CheckStatus::NotApplicable) << checks[i].name;
    EXPECT_EQ(checks[i].details, not_asked) << checks[i].name;
  }
  for (std::size_t i = 5; i < checks.size(); ++i) EXPECT_NE(checks[i].status, CheckStatus::NotApplicable) << checks[i].name;
  const QualityReport report = build_quality_report(checks, 90, "notes");
  EXPECT_EQ(report.critical_failures, (std::vector<std::string>{"Architecture content", "Build & test results"}));

  // What a step's evidence names, or the requirement asks, is asked for.
  plan.steps.push_back(plan_step("brief", plan::Seat::ProductManager,
                                 {plan::FileExists{"output/notes-research.md"}}));
  std::vector<QualityCheck> again{check("Research content", "failed", 0, "artifact"),
                                  check("Pagination strategy", "warning", 60, "contract")};
  mark_not_applicable(again, false, plan_scope(plan, "notes", "Build a notes API with paginated lists"));
  EXPECT_EQ(again[0].status, CheckStatus::Failed);
  EXPECT_EQ(again[1].status, CheckStatus::Warning);
}

// What the project itself rules out is set aside with its own reason on
// every road: authentication an architecture declares it does without on
// purpose, and a frontend's API calls when no frontend calls the API. A
// column of open routes without the sentence that chooses it, a route that
// does declare auth, or a frontend that calls the API keeps the check.
TEST(QualityGateFrame, WhatTheProjectRulesOutIsSetAsideWithItsReason) {
  const std::string table = "| Method | Path | Auth |\n|---|---|---|\n| GET | /api/notes | none |\n"
                            "| POST | /api/notes | none |\n";
  const std::string on_purpose = "Auth is none on purpose: one person runs it on their own machine.\n";
  const std::string no_auth = "N/A — the architecture declares no authentication on purpose. (old)";
  const std::string no_calls = "N/A — no frontend calls the API. (old)";
  const struct {
    const char* why;
    std::string architecture;
    bool frontend_calls;
    QualityCheck in;
    std::string status;
    std::string details;
  } cases[] = {
      {"no auth on purpose", table + on_purpose, true, check("Auth coverage", "failed", 50, "contract"), "n/a", no_auth},
      {"said in Chinese", table + "\xE6\x9C\xAC\xE6\x9C\x8D\xE5\x8A\xA1\xE6\x97\xA0\xE9\x9C\x80\xE9\x89\xB4\xE6\x9D\x83\xE3\x80\x82\n", true,
       check("Auth coverage", "warning", 70, "contract"), "n/a", no_auth},
      {"an open column alone", table, true, check("Auth coverage", "warning", 70, "contract"), "warning", "old"},
      {"a route with auth", table + "| DELETE | /api/notes/{id} | Bearer |\n" + on_purpose, true,
       check("Auth coverage", "failed", 50, "contract"), "failed", "old"},
      {"the sentence without a column", "| Method | Path |\n|---|---|\n| POST | /api/notes |\n" + on_purpose, true,
       check("Auth coverage", "failed", 50, "contract"), "failed", "old"},
      {"no frontend calls", table, false, check("API URL consistency", "warning", 70, "code-rule"), "n/a", no_calls},
      {"a frontend calls a path the API lacks", table, true, check("API URL consistency", "failed", 85, "code-rule"),
       "failed", "old"},
      {"other checks stay", table + on_purpose, false, check("Input validation coverage", "failed", 0, "contract"),
       "failed", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    plan::Plan plan;
    plan.steps = {plan_step("contract", plan::Seat::Architect), plan_step("page", plan::Seat::FrontendEngineer)};
    for (GateScope scope : {plan_scope(plan, "notes", "Build a notes API"), lane_scope({Phase::Docs})}) {
      rule_out_by_project(scope, c.architecture, c.frontend_calls);
      std::vector<QualityCheck> checks{c.in};
      mark_not_applicable(checks, false, scope);
      EXPECT_EQ(check_status_name(checks[0].status), c.status);
      EXPECT_EQ(checks[0].details, c.details);
    }
  }
}

TEST(QualityGateFrame, SetAsideChecksLeaveTotalsAndCriticalFailures) {
  std::vector<QualityCheck> checks{check("Research content", "failed", 0, "artifact"),
                                   check("Anti-AI-slop check", "warning", 0, "quality", 2.0F),
                                   check("Emoji block events", "passed", 100, "code_rule", 2.0F)};
  mark_not_applicable(checks, false, true);
  const auto report = build_quality_report(checks, 90, "s");
  EXPECT_TRUE(report.critical_failures.empty());
  EXPECT_EQ(report.total_score, 50);
  EXPECT_FLOAT_EQ(report.weighted_score, 50.0F);
  EXPECT_EQ(report.recommendations, (std::vector<std::string>{"Address `Anti-AI-slop check`: old"}));
  EXPECT_EQ(report.summary.executive_summary,
            "Quality gate FAILED with score 50/100 against a threshold of 90/100; 0 critical issue(s).");
}

TEST(QualityGateFrame, ThresholdDecidesOnlyWithoutCriticalFailures) {
  const std::vector<QualityCheck> low{check("A", "warning", 10)};
  EXPECT_TRUE(build_quality_report(low, 0, "s").passed);
  EXPECT_FALSE(build_quality_report(low, 11, "s").passed);
  EXPECT_TRUE(build_quality_report(low, 10, "s").passed);
  const std::vector<QualityCheck> critical{check("PRD content", "failed", 100, "artifact"),
                                           check("B", "passed", 100)};
  const auto report = build_quality_report(critical, 0, "s");
  EXPECT_FALSE(report.passed);
  EXPECT_EQ(report.summary.executive_summary,
            "Quality gate FAILED with score 100/100 against a threshold of 0/100; 1 critical issue(s).");
}

// A hard-coded secret is never outweighed by the score: the gate fails on
// it at any threshold, whichever of the two secret checks found it.
TEST(QualityGateFrame, LeakedSecretFailsTheGateAtAnyThreshold) {
  for (const char* secret_check : {"No leaked secrets", "Pre-PR security scan"}) {
    std::vector<QualityCheck> checks;
    for (int i = 0; i < 19; ++i) checks.push_back(check("C" + std::to_string(i), "passed", 100));
    checks.push_back(check(secret_check, "failed", 0, "compliance", 2.5F));
    for (const std::uint32_t threshold : {80U, 0U}) {
      const auto report = build_quality_report(checks, threshold, "s");
      EXPECT_EQ(report.total_score, 95);
      EXPECT_FALSE(report.passed) << secret_check << " at " << threshold;
      EXPECT_EQ(report.critical_failures, (std::vector<std::string>{secret_check}));
    }
  }
  // A warning of the recorded scan (dependency advisories) is no secret.
  const auto advisories = build_quality_report({check("Pre-PR security scan", "warning", 60, "compliance")}, 0, "s");
  EXPECT_TRUE(advisories.critical_failures.empty());
  EXPECT_TRUE(advisories.passed);
}

TEST(QualityGateFrame, LaneFollowsTheScaleCodeOrTheRequirement) {
  const std::vector<Phase> all(state::kAllPhases.begin(), state::kAllPhases.end());
  EXPECT_EQ(gate_lane("fix the login bug", 0), all);
  EXPECT_EQ(gate_lane("anything", 5), (std::vector<Phase>{Phase::Research, Phase::Docs, Phase::DocsConfirm}));
  EXPECT_EQ(gate_lane("anything", 6), (std::vector<Phase>{Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality}));
  const auto derived = gate_lane("fix the login bug", 7);
  EXPECT_EQ(std::find(derived.begin(), derived.end(), Phase::Docs), derived.end());
  EXPECT_EQ(gate_lane("fix the login bug", 200), derived);
}

TEST(QualityGateFrame, JsonReportHasTheFixedLayoutAndShortestFloats) {
  const auto report = build_quality_report(
      {check("A", "passed", 100, "artifact", 2.0F), check("B", "warning", 75, "quality", 2.0F)}, 90, "demo");
  EXPECT_EQ(json::write_pretty(report), R"({
  "passed": false,
  "total_score": 87,
  "weighted_score": 87.5,
  "scenario": "1-N+1",
  "critical_failures": [],
  "recommendations": [
    "Address `B`: old"
  ],
  "summary": {
    "executive_summary": "Quality gate FAILED with score 87/100 against a threshold of 90/100; 0 critical issue(s).",
    "summary_context": {
      "slug": "demo",
      "spec_version": "TOLVAR_HOST_SPEC_V1",
      "threshold": "90"
    }
  },
  "checks": [
    {
      "name": "A",
      "category": "artifact",
      "description": "desc",
      "status": "passed",
      "score": 100,
      "weight": 2.0,
      "details": "old"
    },
    {
      "name": "B",
      "category": "quality",
      "description": "desc",
      "status": "warning",
      "score": 75,
      "weight": 2.0,
      "details": "old"
    }
  ]
})");
}

// A whole evaluation in a fresh project directory with its own home.
class QualityGateRun : public ::testing::Test {
 protected:
  fs::path root() const { return tmp_.path() / "demo"; }

  QualityReport evaluate(std::string requirement, std::uint8_t scale, GateRoad road = GateRoad::Lane) {
    fs::create_directories(root());
    const state::RunContext run{root(), "", std::move(requirement), ""};
    const auto paths = evaluate_quality_gate(run, scale, road);
    EXPECT_EQ(paths, (std::vector<fs::path>{root() / "output" / "demo-quality-gate.json",
                                            root() / "output" / "demo-quality-gate.md"}));
    auto report = parse_quality_report(read_file(paths.at(0)));
    EXPECT_TRUE(report.has_value());
    EXPECT_EQ(read_file(paths.at(1)), render_quality_report_markdown(*report));
    return report.value_or(QualityReport{});
  }

  const QualityCheck* find(const QualityReport& report, std::string_view name) const {
    for (const auto& c : report.checks)
      if (c.name == name) return &c;
    return nullptr;
  }

  TempDir tmp_;
  ScopedEnv home_{"HOME", (tmp_.path() / "home").c_str()};
};

// On the director's road the gate reads the saved plan: the research brief
// it never asked for is set aside, the architecture it asked for still fails.
TEST_F(QualityGateRun, TheDirectorsGateJudgesItsPlan) {
  plan::Plan plan;
  plan.steps = {plan_step("contract", plan::Seat::Architect), plan_step("api", plan::Seat::BackendEngineer)};
  fs::create_directories(root());
  plan::save_plan(root(), plan);
  const auto report = evaluate("Build a notes API with GET and POST /api/notes", 0, GateRoad::Plan);
  ASSERT_NE(find(report, "Research content"), nullptr);
  EXPECT_EQ(find(report, "Research content")->status, CheckStatus::NotApplicable);
  EXPECT_EQ(find(report, "Architecture content")->status, CheckStatus::Failed);
  EXPECT_NE(std::find(report.critical_failures.begin(), report.critical_failures.end(), "Architecture content"),
            report.critical_failures.end());
  EXPECT_EQ(std::find(report.critical_failures.begin(), report.critical_failures.end(), "Research content"),
            report.critical_failures.end());
  // The same workspace on a phase road asked for the brief.
  const auto lane = evaluate("Build a notes API with GET and POST /api/notes", 0);
  EXPECT_EQ(find(lane, "Research content")->status, CheckStatus::Failed);
}

TEST_F(QualityGateRun, EmptyProjectFailsOnItsMissingArtefacts) {
  const auto report = evaluate("Build a todo web app with user accounts and a REST API", 0);
  EXPECT_FALSE(report.passed);
  ASSERT_FALSE(report.critical_failures.empty());
  for (const auto& name : report.critical_failures) {
    const QualityCheck* failed = find(report, name);
    ASSERT_NE(failed, nullptr) << name;
    EXPECT_EQ(failed->status, CheckStatus::Failed);
    EXPECT_TRUE(failed->category == "artifact" || failed->name == "Build & test results") << name;
  }
  EXPECT_NE(std::find(report.critical_failures.begin(), report.critical_failures.end(), "PRD content"),
            report.critical_failures.end());
  // Nothing was built or tested: the row says so and holds the gate.
  const QualityCheck* build = find(report, "Build & test results");
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->status, CheckStatus::Failed);
  EXPECT_TRUE(build->details.starts_with("Not checked")) << build->details;
  EXPECT_TRUE(report.summary.executive_summary.starts_with("Quality gate FAILED with score "));
  EXPECT_EQ(report.summary.summary_context.at("slug"), "demo");

  const std::string audit = read_file(root() / ".tolvar" / "audit" / "tool-calls.jsonl");
  EXPECT_NE(audit.find("QK-EVID-003"), std::string::npos);
  EXPECT_NE(audit.find("demo-quality-gate.json"), std::string::npos);

  const auto not_passed = std::count_if(report.checks.begin(), report.checks.end(), [](const QualityCheck& c) {
    return c.status == CheckStatus::Warning || c.status == CheckStatus::Failed;
  });
  EXPECT_EQ(learning::read_raw_lessons(root(), "quality-failures.jsonl").size(),
            static_cast<std::size_t>(not_passed));
}

TEST_F(QualityGateRun, SkipListAndLeanLaneShapeTheReport) {
  write_file(root() / ".tolvarrc", "[quality]\nskip_checks = [\"dark_mode_support\", \"api audit log\"]\n");
  const auto report = evaluate("Build a todo web app with user accounts and a REST API", 6);
  EXPECT_EQ(find(report, "Dark mode support"), nullptr);
  EXPECT_NE(find(report, "API audit log"), nullptr);
  const QualityCheck* research = find(report, "Research content");
  ASSERT_NE(research, nullptr);
  EXPECT_EQ(research->status, CheckStatus::NotApplicable);
  EXPECT_TRUE(research->details.starts_with("N/A — a lean build skips the research + three-doc phase. ("));
  EXPECT_EQ(std::find(report.critical_failures.begin(), report.critical_failures.end(), "Research content"),
            report.critical_failures.end());
}

TEST_F(QualityGateRun, StaticFrontendSetsAsideServerChecksThatDidNotPass) {
  // Without an architecture document there is no error convention to find.
  const auto report = evaluate("做一个 react 前端", 7);
  const QualityCheck* errors = find(report, "Error handling convention");
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors->status, CheckStatus::NotApplicable);
  EXPECT_TRUE(errors->details.starts_with("N/A — static frontend has no server/API/data surface to guard. ("));
  const QualityCheck* dark = find(report, "Dark mode support");
  ASSERT_NE(dark, nullptr);
  EXPECT_NE(dark->status, CheckStatus::NotApplicable);
  for (const QualityCheck& c : report.checks) {
    if (c.status != CheckStatus::NotApplicable) continue;
    EXPECT_EQ(std::find(report.critical_failures.begin(), report.critical_failures.end(), c.name),
              report.critical_failures.end());
    EXPECT_EQ(report.recommendations.end(),
              std::find_if(report.recommendations.begin(), report.recommendations.end(),
                           [&](const std::string& line) { return line.starts_with("Address `" + c.name + "`"); }));
  }
}

TEST_F(QualityGateRun, SecondEvaluationDiffersOnlyByTheAuditRowOfTheFirst) {
  constexpr std::string_view kRequirement = "Build a todo web app with user accounts and a REST API";
  auto first = evaluate(std::string(kRequirement), 7);
  auto second = evaluate(std::string(kRequirement), 7);
  ASSERT_EQ(first.checks.size(), second.checks.size());
  for (std::size_t i = 0; i < first.checks.size(); ++i) {
    if (first.checks[i].name == "Tool-call audit log") {
      EXPECT_EQ(first.checks[i].details.find("no rows yet"), 0u) << first.checks[i].details;
      EXPECT_EQ(second.checks[i].details.find("1 rows recorded"), 0u) << second.checks[i].details;
      continue;
    }
    EXPECT_EQ(first.checks[i], second.checks[i]);
  }
  EXPECT_EQ(first.critical_failures, second.critical_failures);
}

TEST_F(QualityGateRun, ThresholdZeroPassesWithoutCriticalFailuresAndNegativeMeansDefaults) {
  constexpr std::string_view kRequirement = "Build a todo web app with user accounts and a REST API";
  // Every check that can fail critically is skipped; only the threshold decides.
  const std::string skip =
      "skip_checks = [\"Research content\", \"PRD content\", \"Architecture content\", \"UI/UX content\", "
      "\"Execution plan\", \"Real source code present\", \"Build & test results\"]\n";
  write_file(root() / ".tolvarrc", "[quality]\nthreshold = 0\n" + skip);
  const auto at_zero = evaluate(std::string(kRequirement), 0);
  EXPECT_TRUE(at_zero.critical_failures.empty());
  ASSERT_LT(at_zero.total_score, 90);
  EXPECT_TRUE(at_zero.passed);

  // A negative threshold is not a number the file may hold: the whole
  // configuration falls back to its defaults, as if there were no file.
  fs::remove(root() / ".tolvarrc");
  const auto defaults = evaluate(std::string(kRequirement), 0);
  write_file(root() / ".tolvarrc", "[quality]\nthreshold = -1\n" + skip);
  const auto negative = evaluate(std::string(kRequirement), 0);
  EXPECT_FALSE(negative.passed);
  EXPECT_EQ(negative.critical_failures, defaults.critical_failures);
  EXPECT_EQ(negative.checks.size(), defaults.checks.size());
}

// The project's own leak fails the gate even where only the threshold would
// decide; the installed packages of a checked-in `venv/` are not the project.
TEST_F(QualityGateRun, CommittedKeyFailsAtThresholdZeroAndVenvIsNotTheProject) {
  const std::string skip =
      "skip_checks = [\"Research content\", \"PRD content\", \"Architecture content\", \"UI/UX content\", "
      "\"Execution plan\", \"Build & test results\"]\n";
  write_file(root() / ".tolvarrc", "[quality]\nthreshold = 0\n" + skip);
  write_file(root() / "src/app.py", "def add(a, b):\n    return a + b\n");
  write_file(root() / "src/config.py", "STRIPE_KEY = \"sk_live_51Hx9QvL2mT8rK4pZ7wN3cY6\"\n");
  for (const char* package : {"requests", "urllib3", "idna"}) {
    write_file(root() / "venv/lib/python3.11/site-packages" / package / "__init__.py",
               "API_KEY = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\"\nVERSION = 1\n");
  }
  const auto report = evaluate("Build a todo web app with user accounts and a REST API", 0);
  EXPECT_FALSE(report.passed);
  EXPECT_EQ(report.critical_failures, (std::vector<std::string>{"No leaked secrets"}));
  const QualityCheck* secrets = find(report, "No leaked secrets");
  ASSERT_NE(secrets, nullptr);
  EXPECT_EQ(secrets->details, "1 file(s) leak secrets: src/config.py");
  const QualityCheck* source = find(report, "Real source code present");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->details, "2 real source file(s) present");
}

TEST_F(QualityGateRun, GateReportsAreNotCountedAsDebtButDocumentsAre) {
  write_file(root() / "output" / "demo-prd.md", "# PRD\n\n- [ ] Given TODO, when TODO, then TODO\n");
  write_file(root() / "output" / "old-quality-gate.md", "| Check | quality | failed | 0 | lorem ipsum TODO |\n");
  evaluate("Build a todo web app with user accounts and a REST API", 0);
  const auto ledger = parse_debt_ledger(read_file(root() / ".tolvar" / "tech-debt.jsonl"));
  ASSERT_FALSE(ledger.empty());
  for (const DebtItem& item : ledger) EXPECT_EQ(item.file, "output/demo-prd.md") << item.snippet;
  EXPECT_EQ(ledger.front().kind, DebtKind::UnfilledAcceptance);
  const auto lessons = learning::read_raw_lessons(root(), "tech-debt.jsonl");
  ASSERT_EQ(lessons.size(), 1u);
  EXPECT_EQ(lessons[0].title, "Tech debt: Unfilled Given/When/Then acceptance criteria (1×)");
}

TEST_F(QualityGateRun, OutputDirectoryThatCannotBeMadeIsAnErrorAndWritesNothing) {
  write_file(root() / "output", "a file where the folder should be");
  const state::RunContext run{root(), "", "Build a todo app", ""};
  EXPECT_THROW(evaluate_quality_gate(run, 0), Error);
  EXPECT_FALSE(fs::exists(root() / ".tolvar" / "audit" / "tool-calls.jsonl"));
}

}  // namespace
}  // namespace tolvar::agent::quality
