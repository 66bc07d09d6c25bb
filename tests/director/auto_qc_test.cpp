/*
 * Runs the automatic quality check on small projects and reads two results: the findings it
 * returns, where an empty list means nothing to correct, and the notices, which show how far it
 * went. The source check comes first, then content governance, then the build and test run with
 * the floor for bugfixes. The tests make it stop at different points by changing the goal, the
 * route's depth, the base's reply and the flag for an observed green run. Where the build must be
 * skipped, the project's test script would fail if it ran.
 */
#include "agent/director/auto_qc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/quality/spec_gaps.hpp"
#include "director_test_support.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::agent::director {
namespace {

using phases::Depth;
using phases::RoutePlan;
using plan::Seat;
using test_support::DirectorFixture;
using test_support::write_file;

// Names the command and its exit code. That evidence is what sets it apart from the bare "All
// tests pass now." used further down.
constexpr const char* kGreen = "All tests pass — ran npm test, exited with code 0.";
// A key assigned as a literal, which gives exactly one governance hit once it is written to a
// source file.
constexpr const char* kSecret = "export const apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";\n";

// Every route here is of the Build class with its last member empty, so tests differ only in
// depth, kind and team.
RoutePlan qc_route(Depth depth, team::TaskKind kind, std::vector<Seat> team) {
  return RoutePlan{phases::RequestClass::Build, kind, depth, std::move(team), {}};
}

// Compares whole lines, so a notice with extra text does not count as a match.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A project whose own test script fails, run through the real npm under a
// home of its own.
struct NpmProject {
  // HOME and the npm cache point inside the fixture's root, so the user's own npm settings and
  // cache stay out of the result. The object must live as long as the checks that start npm.
  explicit NpmProject(DirectorFixture& f)
      : home("HOME", (f.root() / ".home").c_str()), cache("npm_config_cache", (f.root() / ".npm-cache").c_str()) {
    // The script runs `false`, which exits with 1. That is where the "exit 1" expected in the
    // build finding comes from.
    write_file(f.root() / "package.json",
               R"({"name":"shop","version":"1.0.0","private":true,"scripts":{"test":"false"}})");
    // Without a source file the check would end at source-present and never reach the build.
    write_file(f.root() / "src/index.js", "module.exports = function add(a, b) { return a + b; };\n");
  }
  test_support::ScopedEnv home;
  test_support::ScopedEnv cache;
};

TEST(AutoQc, ABuildWithoutSourceGivesOneFindingAndRunsNothingElse) {
  DirectorFixture f("build an online shop with a cart");
  // package.json does not count as source. Its test script fails, so a build run by mistake would
  // add a second finding.
  write_file(f.root() / "package.json", R"({"name":"shop","scripts":{"test":"false"}})");
  const auto findings =
      run_auto_qc(f.run(), std::string(kGreen),
                  qc_route(Depth::Deep, team::TaskKind::Greenfield, {Seat::FrontendEngineer, Seat::QaEngineer}), false);
  EXPECT_EQ(findings, (std::vector<std::string>{
                          "source-present: FAILED — 0 source file(s) on disk (the build claimed done but no real "
                          "source files exist on disk; actually create the code with your tools)"}));
  EXPECT_EQ(f.notices(), (std::vector<std::string>{"team · honesty + QC read", "team · verify source-present"}));
  // A deep route with a QA seat still forks no review when there is no source to look at.
  EXPECT_EQ(f.base().record()->forks, 0);
}

TEST(AutoQc, ADocumentGoalEndsAtTheLeanNotice) {
  DirectorFixture f("Write a README for this repo");
  write_file(f.root() / "README.md", "# Shop\n");
  // Neither a reply nor a route is given, so the document goal has to be recognised without them.
  // A README and no code then gives no finding.
  EXPECT_TRUE(run_auto_qc(f.run(), std::nullopt, std::nullopt, false).empty());
  EXPECT_EQ(f.notices(),
            (std::vector<std::string>{
                "team · honesty + QC read", "team · verify source-present",
                "team · lean / document goal — source check done, skipping the duplicate build + fork review"}));
}

TEST(AutoQc, ALeanRouteStopsAfterGovernanceButAFullRouteRunsBuildAndFloor) {
  const std::string goal = "fix the crash when the cart is empty";
  {
    DirectorFixture f(goal);
    NpmProject npm(f);
    write_file(f.root() / "src/config.js", kSecret);
    // The scan is called directly to learn the wording of its hit. The expected finding is built
    // from that, so a reworded rule does not break the test.
    const auto governance = quality::scan_workspace_governance(f.context());
    ASSERT_EQ(governance.size(), 1u);
    const auto findings = run_auto_qc(f.run(), std::nullopt,
                                      qc_route(Depth::Fast, team::TaskKind::Bugfix, {Seat::FrontendEngineer}), false);
    // The failing npm script goes unreported, which shows that the fast route stopped before the
    // build.
    EXPECT_EQ(findings, (std::vector<std::string>{"[governance] " + governance.front()}));
    EXPECT_EQ(f.notices(),
              (std::vector<std::string>{
                  "team · honesty + QC read", "team · verify source-present",
                  "team · content governance flagged 1 issue(s) in what the base wrote",
                  "team · lean / document goal — source check done, skipping the duplicate build + fork review"}));
  }
  {
    // The goal, kind and team are as before, and the depth is now Standard. The build failure
    // comes first, then the finding that no test reproduces the bug, as the project holds no test
    // file.
    DirectorFixture f(goal);
    NpmProject npm(f);
    const auto findings = run_auto_qc(
        f.run(), std::nullopt, qc_route(Depth::Standard, team::TaskKind::Bugfix, {Seat::FrontendEngineer}), false);
    ASSERT_EQ(findings.size(), 2u) << testing::PrintToString(findings);
    EXPECT_TRUE(findings[0].starts_with("verify build-test: FAILED — ")) << findings[0];
    EXPECT_NE(findings[0].find("test: FAILED (exit 1)"), std::string::npos) << findings[0];
    EXPECT_TRUE(findings[1].starts_with("bugfix without a reproduction test")) << findings[1];
    EXPECT_TRUE(has(f.notices(), "team · verify build-test"));
  }
}

TEST(AutoQc, AnObservedAndBackedGreenRunSkipsTheBuild) {
  // A standard route whose team holds only document seats: nobody reviews.
  const RoutePlan docs_team = qc_route(Depth::Standard, team::TaskKind::Greenfield,
                                       {Seat::ProductManager, Seat::Architect, Seat::UiuxDesigner});
  const std::string skip_notice =
      "team · base already ran build/test green this turn — trusting its result, skipping the duplicate full build";
  {
    DirectorFixture f("build an online shop with a cart");
    NpmProject npm(f);
    // npm test would fail in this project, so an empty result is possible only if the build was
    // not run.
    EXPECT_TRUE(run_auto_qc(f.run(), std::string(kGreen), docs_team, true).empty());
    EXPECT_EQ(f.notices(), (std::vector<std::string>{"team · honesty + QC read", "team · verify source-present",
                                                     skip_notice}));
    EXPECT_EQ(f.base().record()->forks, 0);
  }
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    bool observed;
  };
  // Each case takes away one condition for the skip: the observed run, the evidence in the reply,
  // or the reply itself. Losing any one of them brings the build back.
  for (const Case& c : std::vector<Case>{{"not observed", std::string(kGreen), false},
                                         {"claim without evidence", std::string("All tests pass now."), true},
                                         {"no reply", std::nullopt, true}}) {
    // A new fixture for each case keeps the notices of one from showing up in the next.
    DirectorFixture f("build an online shop with a cart");
    NpmProject npm(f);
    const auto findings = run_auto_qc(f.run(), c.reply, docs_team, c.observed);
    // One finding only: the build's. The document seats add no review finding of their own.
    ASSERT_EQ(findings.size(), 1u) << c.name << testing::PrintToString(findings);
    EXPECT_TRUE(findings[0].starts_with("verify build-test: FAILED — ")) << c.name;
    EXPECT_FALSE(has(f.notices(), skip_notice)) << c.name;
    EXPECT_TRUE(has(f.notices(), "team · verify build-test")) << c.name;
  }
}

}  // namespace
}  // namespace tolvar::agent::director
