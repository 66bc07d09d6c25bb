/*
 * Drives a review step through its two rounds: seats review on forks, their findings go to the
 * live session as one fix turn, and the same team reviews again. Findings that survive are
 * compared with deterministic checks of the workspace, which decide whether they block or stay
 * advisory. ReviewRun scripts the verdicts in fork order, so the fork count shows how many seats
 * and rounds ran, while the base record shows what the live session was sent. The step is accepted
 * in all these tests; trouble shows in made_progress, gaps and the notices.
 */
#include "agent/director/review_step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/quality/spec_gaps.hpp"
#include "turn_fixture.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using plan::Seat;
using test_support::FakeSession;
using test_support::TurnFixture;
namespace script = test_support::script;

constexpr const char* kFinding = "the cart total ignores discounts";
// Written to src/config.ts, this hard-coded key gives the governance scan something to report.
constexpr const char* kReviewSecret = "export const apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";\n";
constexpr std::string_view kBudget =
    "team · time budget reached — review findings left for the final gate (raise TOLVAR_RUN_BUDGET_SECS to repair "
    "them in this run)";

// A review run whose n-th fork (from 1) answers with the n-th verdict; forks
// beyond the list accept.
struct ReviewRun {
  TurnFixture f;
  std::shared_ptr<std::vector<std::string>> verdicts = std::make_shared<std::vector<std::string>>();

  // The fork handler captures this, so a ReviewRun must not be copied or moved once built.
  explicit ReviewRun(std::vector<std::string> answers) {
    *verdicts = std::move(answers);
    f.base.forks([this] {
      // While the handler runs, the counter still holds the number of earlier forks: the first
      // fork reads 0 and takes verdicts[0].
      const auto index = static_cast<std::size_t>(f.base.record()->forks);
      auto fork = std::make_unique<FakeSession>(f.clock);
      const std::string answer = index < verdicts->size() ? (*verdicts)[index] : R"({"accepts": true})";
      fork->then({script::text(answer), script::done()});
      return fork;
    });
  }
  void write(const std::string& rel, std::string_view body) const { test_support::write_file(f.root() / rel, body); }
  // Filtering by prefix lets a test demand the exact list of one kind of notice while others may
  // be present.
  std::vector<std::string> notices_from(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : f.notices())
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }
};

// The finding is pasted into the JSON without escaping, so it must not contain quotes or
// backslashes.
std::string blocking(const std::string& finding) {
  return fmt::format(R"({{"accepts": false, "blocking": ["{}"]}})", finding);
}

// The team decides who reviews; the default single seat makes one fork equal one round.
phases::RoutePlan review_route(std::vector<Seat> team = {Seat::BackendEngineer}) {
  return phases::RoutePlan{phases::RequestClass::Build, team::TaskKind::Greenfield, phases::Depth::Standard,
                           std::move(team), {}};
}

plan::PlanStep review_step() {
  plan::PlanStep step;
  step.id = "r1";
  step.title = "Review the cart";
  step.kind = plan::StepKind::Review;
  step.seat = Seat::QaEngineer;
  step.acceptance = plan::AcceptanceSpec::ReviewClean;
  return step;
}

// Checks that accepted is true and reply is empty on every path, so callers pass only what varies.
void expect_outcome(const StepOutcome& out, bool drove, bool progress, const std::vector<std::string>& gaps = {}) {
  EXPECT_TRUE(out.accepted);
  EXPECT_TRUE(out.reply.empty());
  EXPECT_EQ(out.drove, drove);
  EXPECT_EQ(out.made_progress, progress);
  EXPECT_EQ(out.gaps, gaps);
}

TEST(ReviewStep, ACleanFirstReviewIsDoneWithoutAFixTurn) {
  ReviewRun r({});
  const StepOutcome out = drive_review_step(r.f.run(), review_route(), review_step());
  // drove is true although the live session received nothing: a clean review counts as driven. The
  // single fork shows that no second round followed.
  expect_outcome(out, true, true);
  EXPECT_EQ(r.f.base.record()->forks, 1);
  EXPECT_TRUE(r.f.base.record()->sent.empty());
}

TEST(ReviewStep, ATeamWithoutReviewingSeatsFindsNothingAndMakesNoProgress) {
  ReviewRun r({blocking(kFinding)});
  const StepOutcome out =
      drive_review_step(r.f.run(), review_route({Seat::ProductManager, Seat::Architect}), review_step());
  // Neither seat reviews, so the scripted blocking verdict is never fetched. The outcome has no
  // gaps, but it does not count as progress either.
  expect_outcome(out, false, false);
  EXPECT_EQ(r.f.base.record()->forks, 0);
}

TEST(ReviewStep, FindingsPastTheDeadlineAreLeftForTheFinalGate) {
  ReviewRun r({blocking(kFinding)});
  // An expired budget does not stop the first review, only the fix turn after it. made_progress
  // stays true and the gaps stay empty, so the finding is reported through the notice alone.
  const StepOutcome out = drive_review_step(r.f.run(0s), review_route(), review_step());
  expect_outcome(out, false, true);
  EXPECT_TRUE(r.f.base.record()->sent.empty());
  EXPECT_EQ(r.notices_from("team · time budget"), std::vector<std::string>{std::string(kBudget)});
  EXPECT_EQ(r.f.base.record()->forks, 1);
}

TEST(ReviewStep, RepairedFindingsSendOneFixTurnAndTheSameTeamReviewsAgain) {
  // Forks 1 and 2 take these verdicts, one per seat; forks 3 and 4 run past the list and accept,
  // which makes the second round clean.
  ReviewRun r({blocking(kFinding), blocking("prices are floats")});
  r.f.base.then({script::text("fixed"), script::done()});
  // Two seats each review twice.
  const StepOutcome out =
      drive_review_step(r.f.run(), review_route({Seat::BackendEngineer, Seat::QaEngineer}), review_step());
  expect_outcome(out, true, true);
  EXPECT_EQ(r.f.base.record()->forks, 4);
  // Both findings share one message, each tagged with the seat that raised it, in team order.
  EXPECT_EQ(r.f.base.record()->sent,
            std::vector<std::string>{
                "The review team flagged MUST-FIX issues in what was built so far. Fix EVERY one now by editing the "
                "files directly — do not narrate, just apply the fixes and re-run any build/test you already ran. "
                "Issues:\n- [backend-engineer] the cart total ignores discounts\n- [qa-engineer] prices are "
                "floats\n\nWhen all are fixed, end your turn."});
}

TEST(ReviewStep, AFixTurnThatCouldNotRunStillGetsTheSecondReview) {
  ReviewRun r({blocking(kFinding)});
  // The fix message cannot be delivered, so drove is false. The second review still runs, finds
  // nothing and keeps made_progress true.
  r.f.base.fail_sends(1);
  const StepOutcome out = drive_review_step(r.f.run(), review_route(), review_step());
  expect_outcome(out, false, true);
  EXPECT_EQ(r.f.base.record()->forks, 2);
}

TEST(ReviewStep, ResidualFindingsOnACleanFloorStayAdvisory) {
  ReviewRun r({blocking(kFinding), blocking(kFinding)});
  // Needed to reach the advisory path: without a source file the source check would fail and back
  // up the finding.
  r.write("src/app.ts", "export const cart: number[] = [];\n");
  // The fix turn ends at once and edits nothing, so the second round can raise the same finding
  // again.
  r.f.base.then({script::done()});
  const StepOutcome out = drive_review_step(r.f.run(), review_route(), review_step());
  expect_outcome(out, true, true);
  EXPECT_EQ(r.notices_from("team · review step"),
            std::vector<std::string>{
                "team · review step repaired but 1 finding(s) remain after the fix turn — NOT corroborated by the "
                "deterministic floor, so advisory-only (left for the final gate; the objective hard-gate owns "
                "reality)"});
}

TEST(ReviewStep, ResidualFindingsTheFloorCorroboratesBlockTheStep) {
  ReviewRun r({blocking(kFinding), blocking(kFinding)});
  r.write("src/app.ts", "export const cart: number[] = [];\n");
  r.write("src/config.ts", kReviewSecret);
  r.f.base.then({script::done()});
  // The expected gaps come from the same scan, run beforehand, which keeps rule wording out of the
  // test. This holds because the scripted fix turn leaves the workspace unchanged. An empty scan
  // would make the comparison meaningless, hence the assertion below.
  const auto governance = quality::scan_workspace_governance(r.f.runner);
  ASSERT_FALSE(governance.empty());
  const StepOutcome out = drive_review_step(r.f.run(), review_route(), review_step());

  std::vector<std::string> items;
  for (const std::string& line : governance) items.push_back("[governance] " + line);
  ASSERT_EQ(out.gaps.size(), items.size()) << fmt::format("{}", fmt::join(out.gaps, " | "));
  // src/app.ts satisfies the source check, so the gaps are exactly the governance lines. The step
  // is still accepted, but without progress.
  expect_outcome(out, true, false, items);
  EXPECT_EQ(r.notices_from("team · review step"),
            std::vector<std::string>{fmt::format(
                "team · review step's residual finding(s) are CORROBORATED by the deterministic floor ({}) — "
                "marking the step not-clean so the final gate can't drop it (the FLOOR fails it; critics stay "
                "advisory)",
                fmt::join(items, "; "))});
}

TEST(ReviewStep, AProjectWithoutSourceCorroboratesThroughTheSourceCheck) {
  ReviewRun r({blocking(kFinding), blocking(kFinding)});
  r.f.base.then({script::done()});
  // No file is written here, so the missing source alone is enough to make the residual finding
  // block.
  const StepOutcome out = drive_review_step(r.f.run(), review_route(), review_step());
  expect_outcome(out, true, false, {"source-present: FAILED — 0 source file(s) on disk"});
}

}  // namespace
}  // namespace tolvar::agent::director
