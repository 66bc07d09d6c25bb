// One verified repair turn after a failed build, and what it tells the
// learned stores.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/learning/reflections.hpp"
#include "agent/pipeline/build_check.hpp"
#include "agent/pipeline/build_repair.hpp"
#include "pipeline_support.hpp"

namespace tolvar::agent::pipeline {
namespace {

using testing::RunnerFixture;
using testing::scripted;
using testing::user_text;
using Rule = testing::ScriptedRuntime::Rule;

// Drives one repair turn with scripted parts and checks what it logs, asks the base and records.
// ScriptedVerifier supplies the build results, the fixture's scripted runtime supplies the
// replies, and LearningSpy stands in for the learned stores and notes the calls in order. A first
// failure leads to bookkeeping, an optional post-mortem, one repair request and a second check,
// whose result decides whether the fix is confirmed. The last test uses the real stores instead of
// the spy and scripts just the verification steps beneath the build check.
const std::string kFailure = "build: error TS2304: Cannot find name 'Board'";
// Text that tells the post-mortem request from the repair request, so that a scripted rule can
// answer each one differently.
constexpr std::string_view kPostmortemNeedle = "POSTMORTEM";
constexpr std::string_view kRepairNeedle = "failed to build/test";

// Verification outcomes handed out in order; the last one repeats.
struct ScriptedVerifier {
  // Held by shared pointer, like the counter, because passing the verifier on copies it. The
  // copies advance one counter, which lets a test read `*verify.calls` after the repair returns.
  std::shared_ptr<std::vector<RealSourceCheck>> outcomes;
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  RealSourceCheck operator()(const AgentRunner&, state::Phase, LiveFlag) const {
    // With two outcomes, calls 0, 1 and 2 read indexes 0, 1 and 1. The list must not be empty:
    // size() - 1 would wrap around and index 0 would be read past the end.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>((*calls)++), outcomes->size() - 1);
    return (*outcomes)[index];
  }
};

ScriptedVerifier verifier(std::vector<RealSourceCheck> outcomes) {
  return ScriptedVerifier{std::make_shared<std::vector<RealSourceCheck>>(std::move(outcomes))};
}

const RealSourceCheck kFailed{false, false, kFailure};
const RealSourceCheck kPassed{true, false, {}};
// Shares its first flag with kPassed and differs in the second, so code that looked at the first
// flag alone would take an unchecked build for a confirmed repair.
const RealSourceCheck kSkipped{true, true, {}};

// A learned store that records every call; lookups answer as configured.
struct LearningSpy {
  // Kept in call order as short strings, so a test can compare the whole sequence at once.
  std::vector<std::string> calls;
  std::optional<DevErrorClass> error_class;
  std::optional<PendingReflection> pending;
  std::string recurring;
  std::size_t validated = 0;

  // The callbacks capture `this`, so the spy must outlive the RepairLearning it returns. They read
  // the configured fields when called, not when built.
  RepairLearning learning() {
    RepairLearning l;
    l.record_outcome = [this](const std::filesystem::path&, const std::vector<std::string>& errors, bool fixed) {
      // at() throws on an empty list, so an outcome reported without an error text cannot pass
      // unnoticed.
      calls.push_back(std::string("outcome:") + (fixed ? "fixed:" : "failed:") + errors.at(0));
    };
    l.surfaced_identities = [this](const std::filesystem::path&) {
      calls.push_back("surfaced");
      return std::vector<learning::LessonIdentity>{{"dev", "lesson-1", "2026-01-01T00:00:00Z"}};
    };
    l.update_beliefs = [this](const std::filesystem::path&, const std::vector<learning::LessonIdentity>& ids,
                              bool fixed) {
      calls.push_back(std::string("beliefs:") + (fixed ? "fixed:" : "failed:") + ids.at(0).title);
    };
    // The lookups for the class, the pending reflection and the recurring block are not recorded,
    // which is why the expected call lists below never mention them.
    l.classify = [this](std::string_view) { return error_class; };
    l.pending_reflection = [this](const std::filesystem::path&, std::string_view) { return pending; };
    l.record_reflection = [this](const std::filesystem::path&, std::string_view signature, std::string_view reply) {
      calls.push_back("reflection:" + std::string(signature) + ":" + std::string(reply));
      return true;
    };
    l.recurring_errors_block = [this](const std::filesystem::path&, std::string_view) { return recurring; };
    // Records that validation was asked for and answers with the configured count, which the
    // confirmation line then quotes.
    l.validate_fixes = [this](const std::filesystem::path&, const std::vector<std::string>&) {
      calls.push_back("validate");
      return validated;
    };
    return l;
  }
};

// Drops other progress lines but keeps the order, so the tests stay independent of unrelated
// output.
std::vector<std::string> learned_and_setup(const RunnerFixture& fixture) {
  std::vector<std::string> out;
  for (const auto& line : fixture.log().lines()) {
    if (line.starts_with("[learned]") || line.starts_with("[setup]")) out.push_back(line);
  }
  return out;
}

TEST(DocsBuildRepair, PassingOrUncheckedBuildNeedsNothing) {
  for (const auto& outcome : {kPassed, kSkipped}) {
    // The empty needle answers any request, so an unwanted turn would get a normal reply and show
    // up in requests() below.
    RunnerFixture fixture(scripted({testing::reply_rule("", "ok")}));
    LearningSpy spy;
    repair_build_failure_with(fixture.runner(), state::Phase::Frontend, true, verifier({outcome}), spy.learning());
    EXPECT_TRUE(fixture.log().lines().empty());
    EXPECT_TRUE(fixture.runtime().requests().empty());
    EXPECT_TRUE(spy.calls.empty());
  }
}

TEST(DocsBuildRepair, OfflineOrNotLiveOnlyVerifies) {
  struct Case {
    bool offline;
    bool live;
  };
  // Each case fails one condition alone: offline with the live flag set, then online with it
  // unset. Either one is enough to stop the repair.
  for (const auto& c : {Case{true, true}, Case{false, false}}) {
    RunnerFixture fixture(scripted({testing::reply_rule("", "ok")}, {.offline = c.offline}));
    LearningSpy spy;
    auto verify = verifier({kFailed});
    repair_build_failure_with(fixture.runner(), state::Phase::Backend, c.live, verify, spy.learning());
    // The build is checked before the offline and live conditions end the work, and with no repair
    // made there is no second check.
    EXPECT_EQ(*verify.calls, 1);
    EXPECT_TRUE(fixture.log().lines().empty());
    EXPECT_TRUE(fixture.runtime().requests().empty());
    EXPECT_TRUE(spy.calls.empty());
  }
}

TEST(DocsBuildRepair, UnknownFailureIsFedBackPlainly) {
  RunnerFixture fixture(scripted({testing::reply_rule("", "changed two files")}), "Build a kanban board");
  LearningSpy spy;
  auto verify = verifier({kFailed, kFailed});
  repair_build_failure_with(fixture.runner(), state::Phase::Frontend, true, verify, spy.learning());

  EXPECT_EQ(learned_and_setup(fixture),
            std::vector<std::string>{"[setup] frontend 构建失败，把错误喂回底座修复一次…\n  " + kFailure});
  const auto requests = fixture.runtime().requests();
  ASSERT_EQ(requests.size(), 1U);  // no second repair after a second failure
  // The worker call puts the build phase's goal text in front.
  EXPECT_TRUE(requests[0].system.value_or("").ends_with(
      "\n\nThe frontend code you just wrote failed to build/test. The error output is below. Fix the code so the "
      "build passes — edit the relevant files, do NOT rewrite from scratch. Output a short summary of what you "
      "changed."));
  // The spy has no error class and no recurring block here, so the requirement follows the error
  // text directly.
  EXPECT_EQ(user_text(requests[0]), "## Build/test error\n\n" + kFailure +
                                        "\n\n## Original requirement\n\nBuild a kanban board\n\nFix the failing code now.");
  EXPECT_EQ(*verify.calls, 2);
  // Both checks fail, yet there is one set of three entries: the second failure is not recorded
  // again.
  EXPECT_EQ(spy.calls, (std::vector<std::string>{"outcome:failed:" + kFailure, "surfaced", "beliefs:failed:lesson-1"}));
}

TEST(DocsBuildRepair, DiagnosisReflectionAndRecallShapeTheRepair) {
  RunnerFixture fixture(scripted({testing::reply_rule(std::string(kPostmortemNeedle), "Try declaring types first."),
                                  testing::reply_rule(std::string(kRepairNeedle), "fixed")}));
  LearningSpy spy;
  spy.error_class = DevErrorClass{"typescript/missing-name", "a type was never declared", "declare or import it"};
  spy.pending = PendingReflection{"sig-7", {"POSTMORTEM system", "why again?"}};
  // Brings its own leading blank line, as the expected prompt below shows no other separator
  // between the diagnosis and this block.
  spy.recurring = "\n\n## Past pitfalls\n- declare Board";
  repair_build_failure_with(fixture.runner(), state::Phase::Backend, true, verifier({kFailed, kFailed}),
                            spy.learning());

  // The post-mortem line comes before the recall line, matching the order of work: the reflection
  // is fetched first, then the repair prompt is put together.
  EXPECT_EQ(learned_and_setup(fixture),
            (std::vector<std::string>{"[setup] backend 构建失败，把错误喂回底座修复一次…\n  " + kFailure,
                                      "[learned] 同类踩坑反复出现，已让底座反思生成一个不同的高层纠错策略并注入本次修复。",
                                      "[learned] 命中历史同类踩坑，已把上次的根因/修法注入本次修复提示。"}));
  const auto requests = fixture.runtime().requests();
  // The first request is the post-mortem, the second the repair.
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_TRUE(requests[0].system.value_or("").ends_with("\n\nPOSTMORTEM system"));
  // Fixes the order of the sections: error, diagnosis with cause and advice, past pitfalls,
  // original requirement, closing instruction.
  EXPECT_EQ(user_text(requests[1]),
            "## Build/test error\n\n" + kFailure +
                "\n\n## Diagnosis (error class: typescript/missing-name)\n根本原因: a type was never declared\n"
                "建议修法: declare or import it\n先按上面的诊断修，再泛化排查其他同类问题。"
                "\n\n## Past pitfalls\n- declare Board\n\n## Original requirement\n\nBuild a team task board web app\n\n"
                "Fix the failing code now.");
  // The reply is filed under the signature of the pending reflection, sig-7, not under the error
  // class. Its place among the other calls is left open.
  EXPECT_NE(std::find(spy.calls.begin(), spy.calls.end(), "reflection:sig-7:Try declaring types first."),
            spy.calls.end());
}

TEST(DocsBuildRepair, BlankPostmortemStoresNothingButTheRepairRuns) {
  // The post-mortem reply is whitespace without being empty, so a plain check for an empty string
  // would let it through to the store.
  RunnerFixture fixture(scripted({testing::reply_rule(std::string(kPostmortemNeedle), "  \n"), testing::reply_rule("", "fixed")}));
  LearningSpy spy;
  spy.pending = PendingReflection{"sig-7", {"POSTMORTEM system", "why again?"}};
  repair_build_failure_with(fixture.runner(), state::Phase::Frontend, true, verifier({kFailed, kFailed}),
                            spy.learning());
  // Post-mortem and repair are both sent; a useless reflection does not cost the repair its turn.
  EXPECT_EQ(fixture.runtime().requests().size(), 2U);
  EXPECT_TRUE(fixture.log().lines_starting("[learned]").empty());
  for (const auto& call : spy.calls) EXPECT_FALSE(call.starts_with("reflection:")) << call;
}

TEST(DocsBuildRepair, ConfirmedRepairRaisesConfidenceForTheFirstFailure) {
  struct Case {
    std::size_t validated;
    std::vector<std::string> lines;
  };
  // With a count of 2 the line quotes it; with 0 there is no line, although validation is still
  // called.
  const std::vector<Case> cases = {
      {2, {"[learned] 自动修复成功，已确认 2 条踩坑的修法有效（标记为已验证）。"}},
      {0, {}},
  };
  for (const auto& c : cases) {
    RunnerFixture fixture(scripted({testing::reply_rule("", "fixed")}));
    LearningSpy spy;
    spy.validated = c.validated;
    repair_build_failure_with(fixture.runner(), state::Phase::Frontend, true, verifier({kFailed, kPassed}),
                              spy.learning());
    EXPECT_EQ(fixture.log().lines_starting("[learned]"), c.lines);
    // The passing check carries no error text, so the "fixed" entries must reuse the text of the
    // first failure. The surfaced lessons are read again for the second belief update, and
    // validation comes last.
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"outcome:failed:" + kFailure, "surfaced", "beliefs:failed:lesson-1",
                                                   "outcome:fixed:" + kFailure, "surfaced", "beliefs:fixed:lesson-1",
                                                   "validate"}));
  }
}

TEST(DocsBuildRepair, SecondCheckThatChecksNothingConfirmsNothing) {
  RunnerFixture fixture(scripted({testing::reply_rule("", "fixed")}));
  LearningSpy spy;
  // If the skipped check were taken for a pass, the spy would hold seven calls, as in the
  // confirmed case above, instead of three.
  repair_build_failure_with(fixture.runner(), state::Phase::Frontend, true, verifier({kFailed, kSkipped}),
                            spy.learning());
  EXPECT_EQ(spy.calls.size(), 3U);  // the failure's bookkeeping only
  EXPECT_TRUE(fixture.log().lines_starting("[learned]").empty());
}

TEST(DocsBuildRepair, MissingSourceOnABaseIsRepairedLikeABuildError) {
  RunnerFixture fixture(scripted({testing::reply_rule("", "wrote the pages")}),
                        "Build a React frontend dashboard and a backend REST API for team tasks");
  // Uses the default check instead of a scripted one. The requirement asks for a frontend and a
  // backend while the project holds no source, so the check itself reports the failure.
  repair_build_failure(fixture.runner(), state::Phase::Frontend, true);
  EXPECT_EQ(learned_and_setup(fixture),
            std::vector<std::string>{"[setup] frontend 构建失败，把错误喂回底座修复一次…\n  "
                                     "未产出任何真实源码文件（计划包含前端/后端实现）"});
  ASSERT_EQ(fixture.runtime().requests().size(), 1U);
  EXPECT_TRUE(user_text(fixture.runtime().requests()[0])
                  .starts_with("## Build/test error\n\n未产出任何真实源码文件（计划包含前端/后端实现）\n\n## Original"));
}

// The build check of a real run with its verification scripted: the steps in
// `outcomes` handed out in order (the last repeats); everything else, the
// filing of the failure among the pitfalls included, is the real one.
BuildVerifier scripted_build_check(std::vector<std::vector<VerifyStep>> outcomes) {
  // The returned function and its copies share this list and the counter below, so the script
  // moves on across separate repair runs.
  auto shared = std::make_shared<std::vector<std::vector<VerifyStep>>>(std::move(outcomes));
  auto calls = std::make_shared<std::size_t>(0);
  BuildCheckServices services = default_build_check_services();
  services.command_description = [](const std::filesystem::path&) { return std::string("npm run build"); };
  // Does nothing, so the scripted steps are not appended to any run record.
  services.append_run = [](const std::filesystem::path&, std::string_view, const std::vector<VerifyStep>&) {};
  services.run_verification = [shared, calls](const std::filesystem::path&) {
    // With three entries, calls 0 to 3 read indexes 0, 1, 2 and 2. An empty list would break this,
    // since size() - 1 wraps around.
    return (*shared)[std::min(shared->size() - 1, (*calls)++)];
  };
  return [services](const AgentRunner& runner, state::Phase phase, LiveFlag live) {
    return check_real_source_written_with(runner, phase, live, services);
  };
}

// Sets the exit code and the passed flag together so they agree. The step name and the stderr text
// later form the failure message "build: ...".
VerifyStep build_step(bool passed, std::string stderr_text = {}) {
  VerifyStep step;
  step.step = "build";
  step.command = "npm run build";
  step.stderr_text = std::move(stderr_text);
  step.exit_code = passed ? 0 : 1;
  step.passed = passed;
  return step;
}

// Matches by prefix, so the callers need not spell out the end of a message.
bool has_line(const std::vector<std::string>& lines, std::string_view start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

// The learned stores of a real run behind the repair, on a scripted base. A
// failure of a known class is filed as a pitfall with that class and
// diagnosed in the repair prompt, which also recalls the pitfall; a repair
// the second check confirms validates its fix. When the same failure comes
// back in a later run, the pitfall is recurring: the base is asked for a
// post-mortem, and the next repair prompt carries the pitfall block with the
// warning and the new strategy.
TEST(DocsBuildRepair, AFailureIsLearnedAndItsRepeatBringsThePitfallBlockIntoTheNextRepairPrompt) {
  // The first needle is the heading of the post-mortem's user text, the second comes from the
  // repair's system text.
  RunnerFixture fixture(scripted({testing::reply_rule("## Recurring pitfall", "Pin left-pad in package.json first."),
                                  testing::reply_rule(std::string(kRepairNeedle), "fixed")}));
  const std::string error = "Error: Cannot find module 'left-pad'\nRequire stack:\n- /app/src/index.js";
  // The first run uses up the failure and the pass. The second run gets the last entry for its
  // first check and again for its second, so both runs must be given this same `check`.
  const BuildVerifier check =
      scripted_build_check({{build_step(false, error)}, {build_step(true)}, {build_step(false, error)}});
  const std::string failure = "build: " + error;

  // The first run: filed, diagnosed, recalled, repaired and validated.
  repair_build_failure_with(fixture.runner(), state::Phase::Frontend, true, check, default_repair_learning());
  const std::vector<learning::Lesson> pitfalls = learning::read_raw_lessons(fixture.root(), learning::kDevErrorsStore);
  ASSERT_EQ(pitfalls.size(), 1u);
  // Only the class prefix is fixed here; the later checks take the full signature from the stored
  // pitfall.
  EXPECT_TRUE(pitfalls[0].signature.starts_with("dependency/module-not-found")) << pitfalls[0].signature;
  EXPECT_EQ(pitfalls[0].domain, "dependency");
  ASSERT_EQ(fixture.runtime().requests().size(), 1u);
  const std::string first = user_text(fixture.runtime().requests()[0]);
  EXPECT_TRUE(first.starts_with("## Build/test error\n\n" + failure +
                                "\n\n## Diagnosis (error class: dependency/module-not-found)\n根本原因: "))
      << first;
  // The count is already 1 in the first prompt: the check files the failure before the prompt is
  // built, so the recall finds the very failure under repair.
  EXPECT_NE(first.find("\n\n## 历史踩坑（同类错误你之前遇到过）\n- 已累计 1 次；签名 `" + pitfalls[0].signature + "`"),
            std::string::npos)
      << first;
  // The warning mark belongs to a repeat and must not appear on a first occurrence.
  EXPECT_EQ(first.find("[!]"), std::string::npos) << first;
  const auto after_first = fixture.log().lines_starting("[learned]");
  EXPECT_TRUE(has_line(after_first, "[learned] 命中历史同类踩坑"));
  EXPECT_TRUE(has_line(after_first, "[learned] 自动修复成功，已确认 1 条踩坑的修法有效"));

  // The same failure in a later run.
  repair_build_failure_with(fixture.runner(), state::Phase::Frontend, true, check, default_repair_learning());
  const auto requests = fixture.runtime().requests();
  // Requests add up over both runs: index 0 is the first repair, 1 the post-mortem and 2 the
  // second repair.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(user_text(requests[1]).find("## Recurring pitfall\nSignature: " + pitfalls[0].signature),
            std::string::npos);
  const std::string repeat = user_text(requests[2]);
  EXPECT_NE(repeat.find("## 历史踩坑（同类错误你之前遇到过）\n- 已累计 2 次"), std::string::npos) << repeat;
  // The scripted post-mortem reply is already in this prompt, so the reflection must be obtained
  // before the prompt's pitfall block is built.
  EXPECT_NE(repeat.find("[!] 上次已警示但仍复发——之前的修法不够彻底。改用这个不同的高层做法：\n    "
                        "Pin left-pad in package.json first."),
            std::string::npos)
      << repeat;
  EXPECT_TRUE(has_line(fixture.log().lines_starting("[learned]"), "[learned] 同类踩坑反复出现"));
  // The new strategy is stored under the same signature as the pitfall, once, although the second
  // run's repair was not confirmed.
  EXPECT_EQ(learning::read_reflections(fixture.root(), pitfalls[0].signature).size(), 1u);
}

}  // namespace
}  // namespace tolvar::agent::pipeline
