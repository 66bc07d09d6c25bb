// Goal dispatch: the end-to-end director turn with its objective quality read
// and at most two fix turns, on a scripted session.

#include "agent/director/goal.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/state/workflow_state.hpp"
#include "support/small_disk.hpp"
#include "turn_fixture.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using test_support::TurnFixture;
namespace script = test_support::script;

// A lean route: no plan is drafted, the quality read checks source and governance.
phases::RoutePlan lean_route() {
  phases::RoutePlan route;
  route.request_class = phases::RequestClass::QuickEdit;
  route.kind = team::TaskKind::Bugfix;
  route.depth = phases::Depth::Fast;
  return route;
}

// Holds the scripted base, the temporary project and small queries on what a goal left behind:
// turns sent, notices, sizing record. The requirement is a bug fix, so a project without source
// files gives the quality read something to find.
class GoalTest : public ::testing::Test {
 protected:
  GoalTest() { f.runner.requirement = "fix the crash in the login handler"; }

  ScheduleOutcome drive(std::chrono::seconds budget = 1800s) {
    // The budget reaches the goal through this variable, which has to stay set for the whole call;
    // the object restores it when drive() returns.
    test_support::ScopedEnv budget_env("TOLVAR_RUN_BUDGET_SECS", std::to_string(budget.count()).c_str());
    return drive_goal(f.run(), "FIRST TURN", lean_route());
  }
  void write_source() { test_support::write_file(f.root() / "src" / "app.ts", "export const fixed = true;\n"); }
  std::size_t turns_sent() const { return f.base.record()->sent.size(); }
  // Matches the start of a line, since several notices go on with details that a test does not
  // want to fix.
  bool noticed(std::string_view prefix) const {
    for (const std::string& line : f.notices())
      if (line.starts_with(prefix)) return true;
    return false;
  }
  // Samples and under-sized counts of the "quick_edit" class.
  std::pair<int, int> sizing() const {
    const auto path = f.root() / ".tolvar" / "sizing-calibration.json";
    // No file means that no sample was recorded, which reads as {0, 0}. If the file exists but has
    // no "quick_edit" entry, at() throws and the test fails.
    if (!std::filesystem::exists(path)) return {0, 0};
    const auto stats = nlohmann::json::parse(test_support::read_file(path));
    const auto& entry = stats.at("classes").at("quick_edit");
    return {entry.at("samples").get<int>(), entry.at("under").get<int>()};
  }

  TurnFixture f;
};

TEST_F(GoalTest, AnExplanationEndsAfterOneTurnWithoutAQualityRead) {
  // The reply reports no change, and on this lean route that is a complete answer: no read follows
  // although the project has no source. The goal still counts as one sample that was not
  // under-sized.
  f.base.then({script::text("The crash comes from a null session."), script::done()});
  const ScheduleOutcome outcome = drive();
  EXPECT_EQ(outcome, ScheduleOutcome(Completed{"The crash comes from a null session."}));
  EXPECT_EQ(turns_sent(), 1u);
  EXPECT_EQ(f.base.record()->sent.front(), "FIRST TURN");
  EXPECT_FALSE(noticed("team · verify"));
  EXPECT_EQ(sizing(), (std::pair<int, int>{1, 0}));
}

TEST_F(GoalTest, ACleanFirstBuildSettlesWithDelivery) {
  // The source exists before the turn and the reply says something was changed, so the quality
  // read runs and passes at once. No fix turn is needed, and the goal moves on to delivery.
  write_source();
  f.base.then({script::text("I changed the handler."), script::done()});
  EXPECT_EQ(drive(), ScheduleOutcome(Completed{"I changed the handler."}));
  EXPECT_EQ(turns_sent(), 1u);
  const auto state = state::read_workflow_state(f.root());
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->phase, "delivery");
  EXPECT_EQ(state->note, "Pipeline complete.");
  EXPECT_EQ(sizing(), (std::pair<int, int>{1, 0}));
}

TEST_F(GoalTest, FindingsGetAFixTurnAndAFixedBuildSettlesClean) {
  f.base.then({script::text("I changed the handler."), script::done()})
      .then({script::after_doing([this] { write_source(); }, script::text("Now the file is really there.")),
             script::done()});
  EXPECT_EQ(drive(), ScheduleOutcome(Completed{"Now the file is really there."}));
  ASSERT_EQ(turns_sent(), 2u);
  const std::string& fix = f.base.record()->sent[1];
  EXPECT_TRUE(fix.starts_with("An objective check of what you just built surfaced problems that must be fixed"))
      << fix;
  EXPECT_NE(fix.find("- source-present: FAILED — "), std::string::npos) << fix;
  EXPECT_EQ(sizing(), (std::pair<int, int>{1, 1}));  // heavier than a fast route predicts
  EXPECT_EQ(state::read_workflow_state(f.root())->phase, "delivery");
}

TEST_F(GoalTest, FindingsThatSurviveBothFixTurnsSettleWithoutDelivery) {
  // Three replies cover the first build and the two fix turns allowed. Each claims a change but
  // writes nothing, so the same finding comes back every time.
  for (const char* reply : {"I changed it.", "I changed it again.", "I updated it once more."})
    f.base.then({script::text(reply), script::done()});
  const ScheduleOutcome outcome = drive();
  const auto* completed = std::get_if<Completed>(&outcome);
  ASSERT_NE(completed, nullptr);
  EXPECT_EQ(completed->reply, "I updated it once more.");
  // The finding that held the delivery back is named, not only counted.
  ASSERT_TRUE(completed->not_passed.has_value());
  // The outcome is still Completed, with the last reply; what tells it from a clean finish is
  // not_passed, which carries the count and the name of the finding.
  EXPECT_TRUE(completed->not_passed->starts_with("the quality check still had 1 finding(s) after its fix rounds: "
                                                 "source-present: FAILED"))
      << *completed->not_passed;
  EXPECT_TRUE(completed->not_passed->ends_with("; no delivery was made")) << *completed->not_passed;
  EXPECT_EQ(turns_sent(), 3u);
  EXPECT_TRUE(noticed("team · auto-QC reached its fix-round budget — settling"));
  EXPECT_FALSE(noticed("team · delivery"));
  // No workflow state may exist, as a record here would claim a delivery that did not take place.
  EXPECT_FALSE(state::read_workflow_state(f.root()).has_value());
}

TEST_F(GoalTest, ABudgetSpentInTheFirstTurnAllowsNoFixTurn) {
  // The turn takes 90 s on the fake clock against a budget of 60 s. It is not cut short and its
  // reply is kept, but there is no time left for a fix turn.
  f.base.then({script::text("I changed it.", 90s), script::done()});
  // The second field of Completed is the reason the goal did not pass; the tests of clean goals
  // above leave it out.
  EXPECT_EQ(drive(60s), ScheduleOutcome(Completed{"I changed it.",
                                                   "the time budget ran out before the quality check came out clean; "
                                                   "no delivery was made"}));
  EXPECT_EQ(turns_sent(), 1u);
  EXPECT_TRUE(noticed("team · time budget reached — settling with the current build"));
}

// A build request the base answers without a change was never checked: it
// is no finished build.
TEST_F(GoalTest, ABuildAnsweredWithoutAChangeIsNotPassed) {
  f.base.then({script::text("Everything you asked for is already in place."), script::done()});
  phases::RoutePlan build = lean_route();
  build.request_class = phases::RequestClass::Build;
  test_support::ScopedEnv budget_env("TOLVAR_RUN_BUDGET_SECS", "1800");
  // Called directly because drive() always uses the lean quick-edit route. There a reply without a
  // change is a full answer; on a Build route the same kind of reply must come back with a reason
  // for not passing.
  EXPECT_EQ(run_goal_plan(f.run(), "FIRST TURN", build, std::nullopt),
            ScheduleOutcome(Completed{"Everything you asked for is already in place.",
                                      "the base reported no change, so nothing was built and no quality check ran"}));
  EXPECT_FALSE(noticed("team · honesty + QC read"));
}

TEST_F(GoalTest, ABaseFailureInAFixTurnFailsTheGoal) {
  f.base.then({script::text("I changed it."), script::done()})
      .then({script::failed("401 unauthorized: login required")});
  // An earlier reply does not rescue the goal: once the fix turn fails, the outcome is Failed with
  // the base's message, not Completed with the first text.
  const ScheduleOutcome outcome = drive();
  const auto* failed = std::get_if<Failed>(&outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(failed->message.find("401 unauthorized"), std::string::npos) << failed->message;
}

// A build turn that wrote nothing because the project's disk is full ends
// as failed and names the disk, where it is mounted, what is free and the
// command that resumes; never "no change". The project sits in a folder of
// a small tmpfs that is filled before the turn.
TEST_F(GoalTest, ANoChangeTurnOnAFullDiskFailsNamingTheDisk) {
  const std::filesystem::path mount = f.root();
  const test_support::SmallDiskRun ran = test_support::run_on_small_disk(mount, "4m", [&] {
    f.runner.project_root = mount / "app";
    std::filesystem::create_directories(f.runner.project_root);
    {
      // The inner scope closes the file before the turn begins. Each 64 KiB chunk is flushed, so a
      // full disk shows in the loop condition; on 4 MiB that takes at most 64 rounds.
      std::ofstream filler(mount / "filler", std::ios::binary);
      const std::string chunk(64U << 10, 'x');
      while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && filler.flush()) {
      }
    }
    f.base.then({script::text("Everything you asked for is already in place."), script::done()});
    phases::RoutePlan build = lean_route();
    build.request_class = phases::RequestClass::Build;
    test_support::ScopedEnv budget_env("TOLVAR_RUN_BUDGET_SECS", "1800");
    const ScheduleOutcome outcome = run_goal_plan(f.run(), "FIRST TURN", build, std::nullopt);
    const auto* failed = std::get_if<Failed>(&outcome);
    EXPECT_NE(failed, nullptr) << ::testing::PrintToString(outcome);
    // An ASSERT would return void, which a lambda returning bool cannot do, so the null case is
    // checked with EXPECT and left by hand before the pointer is used.
    if (failed == nullptr) return false;
    // The message has to give the mount point, not the project folder beneath it, as that is where
    // space must be freed.
    EXPECT_NE(failed->message.find("full (" + mount.string() + ": "), std::string::npos) << failed->message;
    EXPECT_NE(failed->message.find("inodes free"), std::string::npos) << failed->message;
    EXPECT_NE(failed->message.find("run: tolvar continue"), std::string::npos) << failed->message;
    EXPECT_EQ(failed->message.find("no change"), std::string::npos) << failed->message;
    // Failed checks are folded into the return value, which the test reads back as the status
    // after the run: 0 means that all of them held.
    return !::testing::Test::HasFailure();
  });
  // Where the system refuses the mount, the checks never ran, so this must come before the status
  // is looked at.
  if (ran.refused) GTEST_SKIP() << "no mount namespace of the test's own: " << ran.why;
  EXPECT_EQ(ran.status, 0) << "the checks on the small disk failed (above)";
}

// A turn that failed in the base's own words for a full disk names the disk
// with the command that resumes, in place of the bare base error.
TEST_F(GoalTest, ABaseThatFoundNoSpaceFailsNamingTheDisk) {
  // The disk here has room; the words of the base's error alone must lead to the message about a
  // full disk and the command to resume.
  f.base.then({script::failed("write src/app.ts: No space left on device (os error 28)")});
  const ScheduleOutcome outcome = drive();
  const auto* failed = std::get_if<Failed>(&outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(failed->message.find("disk holding the project is full"), std::string::npos) << failed->message;
  EXPECT_NE(failed->message.find("tolvar continue"), std::string::npos) << failed->message;
}

}  // namespace
}  // namespace tolvar::agent::director
