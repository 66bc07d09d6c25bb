/*
 * Drives the build check with fake services that answer from plain fields and note each call, then
 * compares the verdict with the exact events sent. Empty steps lead to the real-source rule or a
 * skip, while filled steps lead to a pass or a failure. The last two tests use the default
 * services instead and judge by the verification log on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/pipeline/build_check.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using state::Phase;
using test_support::TempDir;

// Services that record what the check asked of them.
struct Fakes {
  // Left empty, this stands for a project where nothing could be verified, which is the starting
  // point for the real-source tests.
  std::vector<VerifyStep> steps;
  std::size_t sources = 0;
  bool plans_code = true;
  std::vector<std::string> appended;  // "phase/step"
  std::vector<Phase> missing;
  std::vector<std::vector<std::string>> dev_errors;
  int verifications = 0;

  // The lambdas hold a pointer to this object and read its fields when called, so the object must
  // outlive the services, and a field changed after this call still takes effect.
  BuildCheckServices services() {
    BuildCheckServices s;
    s.command_description = [](const fs::path&) { return std::string("npm run build"); };
    s.run_verification = [this](const fs::path&) {
      ++verifications;
      return steps;
    };
    // Flattens a run to one entry per step, such as "backend/build", so that a single comparison
    // shows phase, order and completeness.
    s.append_run = [this](const fs::path&, std::string_view phase, const std::vector<VerifyStep>& run) {
      for (const auto& step : run) appended.push_back(std::string(phase) + "/" + step.step);
    };
    s.plans_code = [this](std::string_view) { return plans_code; };
    s.count_sources = [this](const fs::path&) { return sources; };
    s.record_missing_source = [this](const AgentRunner&, Phase phase) { missing.push_back(phase); };
    s.record_dev_errors = [this](const AgentRunner&, const std::vector<std::string>& errors) {
      dev_errors.push_back(errors);
    };
    return s;
  }
};

// The exit code defaults to 0 even for a failed step, so a test that looks at the reported code
// has to pass one.
VerifyStep step(std::string name, bool passed, bool skipped = false, std::int32_t exit_code = 0,
                std::uint64_t ms = 10, std::string out = {}, std::string err = {}) {
  VerifyStep s;
  s.step = std::move(name);
  s.command = "cmd";
  s.passed = passed;
  s.skipped = skipped;
  s.exit_code = exit_code;
  s.duration_ms = ms;
  s.stdout_text = std::move(out);
  s.stderr_text = std::move(err);
  return s;
}

class ControlBuildCheck : public ::testing::Test {
 protected:
  TempDir root;
  testing::EventLog recorder;
  Fakes fakes;

  // With a base the runtime is scripted but has no rules, since these tests need a runtime that
  // counts as real and not one that answers. Without a base the factory builds the offline
  // runtime. Either way the events go to the fixture's recorder.
  AgentRunner runner(bool base) {
    RunnerConfig config;
    config.project_root = root.path();
    config.requirement = "build a shop with a login page";
    config.backend = base ? "codex" : "";
    AgentRunner r = base ? new_runner_for_runtime(std::make_unique<testing::ScriptedRuntime>(
                                                      std::vector<testing::ScriptedRuntime::Rule>{}),
                                                  config)
                         : new_runner(config);
    r.events = recorder.sink();
    return r;
  }
};

TEST_F(ControlBuildCheck, PhasesWithoutCodeAreNeitherRunNorAnnounced) {
  for (const Phase phase : {Phase::Research, Phase::Docs, Phase::Spec, Phase::Delivery, Phase::DocsConfirm}) {
    // Base, live flag and default fakes would all allow the real-source failure here, so the phase
    // alone explains the early exit.
    const auto check = check_real_source_written_with(runner(true), phase, true, fakes.services());
    EXPECT_TRUE(check.passed);
    EXPECT_TRUE(check.skipped);
    EXPECT_TRUE(check.detail.empty());
  }
  // No verification and no event proves that the check returned before it touched the project.
  EXPECT_EQ(fakes.verifications, 0);
  EXPECT_TRUE(recorder.all().empty());
}

TEST_F(ControlBuildCheck, FrontendWithoutAnySourceOnABaseFailsTheRealSourceRule) {
  // The default fakes have no steps, no sources and a plan with code, which together with a live
  // base meets the whole rule.
  const auto check = check_real_source_written_with(runner(true), Phase::Frontend, true, fakes.services());
  EXPECT_FALSE(check.passed);
  EXPECT_FALSE(check.skipped);
  EXPECT_EQ(check.detail, "未产出任何真实源码文件（计划包含前端/后端实现）");
  EXPECT_EQ(fakes.missing, std::vector<Phase>{Phase::Frontend});
  // The code -1 marks a failure for which no command supplied an exit status.
  EXPECT_EQ(recorder.all(), (std::vector<events::EngineEvent>{
                                events::VerifyStarted{"npm run build", Phase::Frontend},
                                events::VerifyFailed{"未产出任何真实源码文件（计划包含前端/后端实现）", -1, Phase::Frontend}}));
}

// When nothing could be verified, the rule needs all four conditions; any one
// missing gives the skipped outcome.
TEST_F(ControlBuildCheck, RealSourceRuleNeedsEveryCondition) {
  struct Case {
    const char* what;
    bool base;
    bool live;
    Phase phase;
    bool plans_code;
    std::size_t sources;
  };
  // Each row withholds one condition and keeps the others, so a row that fails points to the
  // condition that is no longer honoured.
  const Case cases[] = {
      {"offline runtime", false, true, Phase::Frontend, true, 0},
      {"not live", true, false, Phase::Backend, true, 0},
      {"quality is never subject to it", true, true, Phase::Quality, true, 0},
      {"plan holds no code work", true, true, Phase::Backend, false, 0},
      {"a real source file exists", true, true, Phase::Frontend, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fakes local;
    local.plans_code = c.plans_code;
    local.sources = c.sources;
    // Each row gets its own log. The fixture's recorder would carry events over from earlier rows
    // and break the exact comparison.
    testing::EventLog events;
    AgentRunner r = runner(c.base);
    r.events = events.sink();
    const auto check = check_real_source_written_with(r, c.phase, c.live, local.services());
    EXPECT_TRUE(check.passed);
    EXPECT_TRUE(check.skipped);
    EXPECT_TRUE(local.missing.empty());
    EXPECT_EQ(events.all(), (std::vector<events::EngineEvent>{events::VerifyStarted{"npm run build", c.phase},
                                                               events::VerifySkipped{
                                                                   events::VerifySkipReason::NoManifest, c.phase}}));
  }
}

TEST_F(ControlBuildCheck, FailedStepWithBlankErrorOutputIsSummarisedFromItsOutput) {
  // The error text is only white space, so the summary falls back to standard output, trims the
  // final newline and puts the step name in front. The event carries this step's exit code 3.
  fakes.steps = {step("build", true), step("test", false, false, 3, 5, "ok 1\nnot ok 2 - adds numbers\n", " \n ")};
  const auto check = check_real_source_written_with(runner(true), Phase::Backend, true, fakes.services());
  EXPECT_FALSE(check.passed);
  EXPECT_FALSE(check.skipped);
  EXPECT_EQ(check.detail, "test: ok 1\nnot ok 2 - adds numbers");
  // The passed build step is logged as well, because the log receives the whole run and not just
  // its failures.
  EXPECT_EQ(fakes.appended, (std::vector<std::string>{"backend/build", "backend/test"}));
  const auto seen = recorder.all();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[1], (events::EngineEvent{events::VerifyFailed{check.detail, 3, Phase::Backend}}));
}

TEST_F(ControlBuildCheck, FirstOfTwoFailuresDecidesAndBothAreLearned) {
  // Build and test both fail with lint passing between them. The detail and exit code 2 come from
  // build, the first failure, while the recorded errors list build and test and leave lint out.
  fakes.steps = {step("build", false, false, 2, 1, "", "error TS2304: cannot find name"),
                 step("lint", true), step("test", false, false, 1, 1, "", "1 failing")};
  const auto check = check_real_source_written_with(runner(true), Phase::Frontend, true, fakes.services());
  EXPECT_EQ(check.detail, "build: error TS2304: cannot find name");
  ASSERT_EQ(fakes.dev_errors.size(), 1U);
  EXPECT_EQ(fakes.dev_errors[0],
            (std::vector<std::string>{"build: error TS2304: cannot find name", "test: 1 failing"}));
  const auto seen = recorder.all();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(std::get<events::VerifyFailed>(seen[1]).exit_code, 2);
}

TEST_F(ControlBuildCheck, StepsThatAllSkippedOrPassedPassWithTheSummedTime) {
  // Skipped steps don't fail the check despite their exit code -1, and their time still counts: 0
  // + 1200 + 300 = 1500 ms. One step that really ran is enough for the result not to be called
  // skipped.
  fakes.steps = {step("install", true, true, -1, 0), step("build", true, false, 0, 1200),
                 step("test", true, true, -1, 300)};
  const auto check = check_real_source_written_with(runner(false), Phase::Quality, false, fakes.services());
  EXPECT_TRUE(check.passed);
  EXPECT_FALSE(check.skipped);
  EXPECT_TRUE(fakes.dev_errors.empty());
  EXPECT_EQ(recorder.all().back(), (events::EngineEvent{events::VerifyPassed{1500, Phase::Quality}}));
}

TEST_F(ControlBuildCheck, SummedTimeSaturates) {
  // Plain unsigned addition would wrap: the maximum minus 1, plus 5, gives 3. The sum has to stop
  // at the maximum instead.
  fakes.steps = {step("build", true, false, 0, std::numeric_limits<std::uint64_t>::max() - 1),
                 step("test", true, false, 0, 5)};
  check_real_source_written_with(runner(true), Phase::Backend, true, fakes.services());
  EXPECT_EQ(recorder.all().back(),
            (events::EngineEvent{events::VerifyPassed{std::numeric_limits<std::uint64_t>::max(), Phase::Backend}}));
}

TEST_F(ControlBuildCheck, LostLogLineChangesNothing) {
  fakes.steps = {step("build", true), step("test", true)};
  auto services = fakes.services();
  int attempts = 0;
  // Replaces just the log writer, while the other services still answer from the fakes. The thrown
  // error must stay inside the check, and the count of 1 shows that the write is not retried.
  services.append_run = [&](const fs::path&, std::string_view, const std::vector<VerifyStep>&) {
    ++attempts;
    throw Error("disk full");
  };
  const auto check = check_real_source_written_with(runner(true), Phase::Backend, true, services);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(check.passed);
  EXPECT_FALSE(check.skipped);
}

TEST_F(ControlBuildCheck, DefaultsRecordTheSyntheticBuildStepInTheVerificationLog) {
  const auto check = check_real_source_written(runner(true), Phase::Frontend, true);
  EXPECT_FALSE(check.passed);
  const std::string log = test_support::read_file(root.path() / ".tolvar" / "audit" / "verify.jsonl");
  // Counting newlines checks two things at once: there is exactly one record, and it is terminated
  // so that a later append starts on its own line.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  // No build command ran, so the record names the check itself as the command and stores -1 as its
  // exit code.
  EXPECT_NE(log.find("\"step\":\"build\""), std::string::npos);
  EXPECT_NE(log.find("\"command\":\"tolvar: real-source-present check\""), std::string::npos);
  EXPECT_NE(log.find("\"phase\":\"frontend\""), std::string::npos);
  EXPECT_NE(log.find("\"exit_code\":-1"), std::string::npos);
}

TEST_F(ControlBuildCheck, DefaultsOnTheOfflineRuntimeSkipAndWriteNothing) {
  const auto check = check_real_source_written(runner(false), Phase::Frontend, false);
  EXPECT_TRUE(check.passed);
  EXPECT_TRUE(check.skipped);
  // A skip must not leave an audit record, or the log would suggest that something had been
  // verified.
  EXPECT_FALSE(fs::exists(root.path() / ".tolvar" / "audit" / "verify.jsonl"));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
