/*
 * Tests how a plan step is judged done, from its acceptance kind, its seat and the evidence it
 * declares. Most step tests pass ScriptedCheckers, whose canned answers and run counts show both
 * the verdict and which checks were reached. The later tests use the real checks on small projects
 * written to disk, some of which start node or python. An AcceptanceCheck holds lines, ran and
 * passed; the resulting StepCheck holds gaps, passed and positive_evidence. The last two are
 * separate on purpose: a step can pass with nothing proven, or fail although something was.
 */
#include "agent/director/step_acceptance.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/quality/verify_log.hpp"
#include "director_test_support.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::director {
namespace {

namespace fs = std::filesystem;
using plan::AcceptanceSpec;
using plan::EvidenceContract;
using plan::Seat;
using test_support::DirectorFixture;
using test_support::write_file;

// Checks that answer from a script and count how often each ran.
struct ScriptedCheckers {
  // By default each scripted check ran and passed, so a case overrides just the answer it is
  // about. A skipped check is written as ran false with passed true, which differs from a failure,
  // ran true with passed false.
  std::map<VerifyKind, AcceptanceCheck> answers = {
      {VerifyKind::SourcePresent, {{"3 source file(s) on disk"}, true, true}},
      {VerifyKind::BuildTest, {{"test: ok"}, true, true}},
      {VerifyKind::Contract, {{}, true, true}},
      {VerifyKind::DesignTokensPresent, {{"design tokens on the blackboard: design-tokens.css"}, true, true}},
      {VerifyKind::ContractWritten, {{"contract: 2 route(s)"}, true, true}},
      {VerifyKind::TestsLoad, {{"2 test file(s) load"}, true, true}},
  };
  proof::RuntimeProof runtime;
  TeamReview review;
  // Kept so a test can see that the review was handed the route's own team.
  std::vector<plan::Seat> reviewed_team;
  // Keys are the verify_kind_label names plus "runtime" and "review". A check that never ran has
  // no entry, so comparing whole maps also proves what was not reached.
  std::map<std::string, int> runs;

  // The callbacks hold a pointer to this object, so it must outlive the StepCheckers it returns.
  // They read answers, runtime and review when called, so a script changed after this call still
  // takes effect.
  StepCheckers checkers() {
    StepCheckers c;
    c.verify = [this](const state::RunContext&, const events::EventSink&, VerifyKind kind) {
      ++runs[std::string(verify_kind_label(kind))];
      // at() throws for a kind without a scripted answer, so a new VerifyKind used by a step has
      // to be added to the defaults instead of silently passing.
      return answers.at(kind);
    };
    c.runtime_proof = [this](const fs::path&) {
      ++runs["runtime"];
      return runtime;
    };
    // Always empty and not counted in runs, so these tests say nothing about listing sources.
    c.list_sources = [](const fs::path&) { return std::vector<fs::path>{}; };
    c.review_seats = [this](const session::SessionRun&, const std::vector<plan::Seat>& team) {
      ++runs["review"];
      reviewed_team = team;
      return review;
    };
    return c;
  }
};

// With the default acceptance and some evidence, a step exercises its declared entries. Tests of
// the kind itself pass the third argument.
plan::PlanStep acceptance_step(Seat seat, std::vector<EvidenceContract> evidence,
                               AcceptanceSpec acceptance = AcceptanceSpec::SourcePresent) {
  plan::PlanStep s;
  s.id = "s1";
  s.seat = seat;
  s.acceptance = acceptance;
  s.evidence = std::move(evidence);
  return s;
}

const phases::RoutePlan kRoute{phases::RequestClass::Build, team::TaskKind::Greenfield, phases::Depth::Standard,
                               {Seat::FrontendEngineer, Seat::QaEngineer}, {}};

using Runs = std::map<std::string, int>;
// The check ran and found nothing, which fails a step. That is not the same as source being not
// applicable, written {{}, false, true} in the cases below.
const AcceptanceCheck kAcceptanceNoSource{{"0 source file(s) on disk"}, true, false};

// ---- by acceptance kind ------------------------------------------------------------

struct KindCase {
  // One row of the table: a seat, an acceptance kind and the answers that differ from the
  // defaults, with the verdict and the exact runs they must lead to.
  const char* name;
  Seat seat;
  AcceptanceSpec acceptance;
  std::map<VerifyKind, AcceptanceCheck> answers;  // over the scripted defaults
  // Holds the blocking findings, then how many seats reviewed. The count matters when there are no
  // findings: {{}, 2} is acceptance by two seats, {{}, 0} is nobody looking.
  TeamReview review;
  StepCheck expected;
  // Compared whole, so an extra check fails the case just as a missing one does.
  Runs runs;
};

TEST(StepAcceptance, JudgesAStepWithoutEvidenceByItsAcceptanceKind) {
  // Only the second line reports a failure, yet both must come back as gaps, because a failed
  // check hands over its lines unfiltered.
  const AcceptanceCheck build_failed{{"build: ok", "test: FAILED (exit 1)"}, true, false};
  // A skip: passed is true although nothing ran. A build-test step must not take that as a pass,
  // and so turns it into the gap text below.
  const AcceptanceCheck no_manifest{{"no project manifest — build/test skipped"}, false, true};
  const std::string not_checked = "build/test not checked (not passed): no project manifest — build/test skipped";
  const AcceptanceCheck drift{{"contract drift: GET /api/cart"}, true, false};
  const AcceptanceCheck no_tokens{{"no design-tokens.{json,css} on the blackboard"}, true, false};
  // Seat and kind together choose the checks. A backend contract step checks source and then the
  // contract; an architect's checks only contract-written, as no code exists yet. Source missing
  // ends the code-based kinds early, so no build or review runs. When the build fails after source
  // was found, the verdict is {gaps, false, true}, since the source still counts as evidence. When
  // the build was merely skipped it is {gaps, false, false}, even with source on disk.
  const std::vector<KindCase> cases = {
      {"document seat source-present checks nothing", Seat::Architect, AcceptanceSpec::SourcePresent,
       {{VerifyKind::SourcePresent, kAcceptanceNoSource}}, {}, {{}, true, false}, {}},
      {"engineering source-present", Seat::BackendEngineer, AcceptanceSpec::SourcePresent,
       {{VerifyKind::SourcePresent, kAcceptanceNoSource}}, {}, {{"0 source file(s) on disk"}, false, false},
       {{"source-present", 1}}},
      {"build-test without source never builds", Seat::FrontendEngineer, AcceptanceSpec::BuildTest,
       {{VerifyKind::SourcePresent, kAcceptanceNoSource}}, {}, {{"0 source file(s) on disk"}, false, false},
       {{"source-present", 1}}},
      {"build-test failing", Seat::FrontendEngineer, AcceptanceSpec::BuildTest, {{VerifyKind::BuildTest, build_failed}},
       {}, {{"build: ok", "test: FAILED (exit 1)"}, false, true}, {{"source-present", 1}, {"build-test", 1}}},
      // Source alone is not what a build-test step is for: nothing built is not checked, never passed.
      {"build-test with nothing to build is not checked", Seat::FrontendEngineer, AcceptanceSpec::BuildTest,
       {{VerifyKind::BuildTest, no_manifest}}, {}, {{not_checked}, false, false},
       {{"source-present", 1}, {"build-test", 1}}},
      {"build-test with neither check applying is not checked", Seat::FrontendEngineer, AcceptanceSpec::BuildTest,
       {{VerifyKind::SourcePresent, {{}, false, true}}, {VerifyKind::BuildTest, no_manifest}}, {},
       {{not_checked}, false, false}, {{"source-present", 1}, {"build-test", 1}}},
      {"contract drift", Seat::BackendEngineer, AcceptanceSpec::Contract, {{VerifyKind::Contract, drift}}, {},
       {{"contract drift: GET /api/cart"}, false, true}, {{"source-present", 1}, {"contract", 1}}},
      {"contract without source", Seat::BackendEngineer, AcceptanceSpec::Contract,
       {{VerifyKind::SourcePresent, kAcceptanceNoSource}}, {}, {{"0 source file(s) on disk"}, false, false},
       {{"source-present", 1}}},
      {"design tokens alone", Seat::UiuxDesigner, AcceptanceSpec::DesignTokensPresent,
       {{VerifyKind::DesignTokensPresent, no_tokens}}, {},
       {{"no design-tokens.{json,css} on the blackboard"}, false, false}, {{"design-tokens-present", 1}}},
      {"review-clean without source never reviews", Seat::QaEngineer, AcceptanceSpec::ReviewClean,
       {{VerifyKind::SourcePresent, kAcceptanceNoSource}}, {{"blocking"}, 2}, {{"0 source file(s) on disk"}, false, false},
       {{"source-present", 1}}},
      {"review-clean with blocking findings", Seat::QaEngineer, AcceptanceSpec::ReviewClean, {},
       {{"qa: no test for checkout", "security: token in source"}, 2},
       {{"qa: no test for checkout", "security: token in source"}, false, true},
       {{"source-present", 1}, {"review", 1}}},
      {"review-clean, seats accept, source not applicable", Seat::QaEngineer, AcceptanceSpec::ReviewClean,
       {{VerifyKind::SourcePresent, {{}, false, true}}}, {{}, 2}, {{}, true, true},
       {{"source-present", 1}, {"review", 1}}},
      {"review-clean, nobody reviewed, source not applicable", Seat::QaEngineer, AcceptanceSpec::ReviewClean,
       {{VerifyKind::SourcePresent, {{}, false, true}}}, {{}, 0}, {{}, true, false},
       {{"source-present", 1}, {"review", 1}}},
      // The steps before the code are judged on what they write, whatever code there is.
      {"the architect's contract in an empty project", Seat::Architect, AcceptanceSpec::Contract,
       {{VerifyKind::SourcePresent, kAcceptanceNoSource}}, {}, {{}, true, true}, {{"contract-written", 1}}},
      {"a contract the documents do not give", Seat::Architect, AcceptanceSpec::Contract,
       {{VerifyKind::ContractWritten, {{"output/x-architecture.md names no route"}, true, false}}}, {},
       {{"output/x-architecture.md names no route"}, false, false}, {{"contract-written", 1}}},
      {"QA's tests before the code load, never run", Seat::QaEngineer, AcceptanceSpec::BuildTest,
       {{VerifyKind::SourcePresent, kAcceptanceNoSource}, {VerifyKind::BuildTest, build_failed}}, {}, {{}, true, true},
       {{"tests-load", 1}}},
      {"QA's tests that do not load", Seat::QaEngineer, AcceptanceSpec::BuildTest,
       {{VerifyKind::TestsLoad, {{"test file test/a.test.js does not load: SyntaxError"}, true, false}}}, {},
       {{"test file test/a.test.js does not load: SyntaxError"}, false, false}, {{"tests-load", 1}}},
      {"QA's tests in a language not loaded here prove nothing", Seat::QaEngineer, AcceptanceSpec::BuildTest,
       {{VerifyKind::TestsLoad, {{"0 test file(s) load; 1 present, not checked"}, false, true}}}, {}, {{}, true, false},
       {{"tests-load", 1}}},
      {"turn-settled checks source whatever the seat", Seat::ProductManager, AcceptanceSpec::TurnSettled,
       {{VerifyKind::SourcePresent, kAcceptanceNoSource}}, {}, {{"0 source file(s) on disk"}, false, false},
       {{"source-present", 1}}},
  };
  // Fixture and script are made anew for each row, so neither counts nor overrides carry over into
  // the next.
  for (const KindCase& c : cases) {
    DirectorFixture f("build a shop");
    ScriptedCheckers scripted;
    // Assignment replaces the default answer for that kind and leaves the others in place.
    for (const auto& [kind, answer] : c.answers) scripted.answers[kind] = answer;
    scripted.review = c.review;
    const StepCheck check =
        verify_step_acceptance(f.run(), kRoute, acceptance_step(c.seat, {}, c.acceptance), scripted.checkers());
    EXPECT_EQ(check, c.expected) << c.name;
    EXPECT_EQ(scripted.runs, c.runs) << c.name;
    // Looked at only when a review ran, because reviewed_team is otherwise empty and would not
    // equal the route's team.
    if (scripted.runs.contains("review")) {
      EXPECT_EQ(scripted.reviewed_team, kRoute.team) << c.name;
    }
  }
}

// ---- declared evidence -------------------------------------------------------------

TEST(StepAcceptance, DeclaredEvidenceAddsToTheAcceptanceKind) {
  DirectorFixture f("build a shop");
  // The text says Hello while the entry below asks for HELLO, and the declared path has spaces
  // around it. Neither gives a gap, so needles match without regard to case and paths are trimmed.
  write_file(f.root() / "src/app.ts", "export const greeting = 'Hello';\n");
  ScriptedCheckers scripted;
  scripted.review = {{"the cart total ignores discounts"}, 1};
  // Four file entries are declared, two that hold and two that do not, on top of a kind that asks
  // for a review. Declared evidence must not replace the kind's own check.
  const StepCheck check = verify_step_acceptance(
      f.run(), kRoute,
      acceptance_step(Seat::FrontendEngineer,
                      {plan::FileExists{" src/app.ts "}, plan::FileContains{"src/app.ts", "HELLO"},
                       plan::FileExists{"src/missing.ts"}, plan::FileContains{"src/gone.ts", "x"}},
                      AcceptanceSpec::ReviewClean),
      scripted.checkers());
  // The review the kind asks for still runs; the shared source check runs once.
  EXPECT_EQ(scripted.runs, (Runs{{"review", 1}, {"source-present", 1}}));
  // The kind's gap comes first and the declared ones follow in plan order. The two file messages
  // differ, so a missing path can be told from a file that could not be searched.
  EXPECT_EQ(check.gaps, (std::vector<std::string>{
                            "the cart total ignores discounts",
                            "declared file-exists `src/missing.ts` but that path is absent on disk",
                            "declared `src/gone.ts` contains \"x\" but the file is absent/unreadable",
                        }));
  EXPECT_FALSE(check.passed);
  // Gaps do not erase proof: the source and the file entries that held still count.
  EXPECT_TRUE(check.positive_evidence);
}

TEST(StepAcceptance, ABuildTestStepWithOnlyFileEvidenceStillRunsItsTests) {
  struct Case {
    const char* name;
    AcceptanceCheck build;
    bool passed;
    std::vector<std::string> gaps;
  };
  // The file entry holds in each row, so the build answer alone decides. A missing test runner is
  // scripted as ran and failed, not as a skip, and therefore blocks the step.
  const std::vector<Case> cases = {
      {"tests pass", {{"install: ok", "test: ok"}, true, true}, true, {}},
      {"a test fails", {{"test: FAILED (exit 1) — failing: not ok 2 - deletes a note"}, true, false}, false,
       {"test: FAILED (exit 1) — failing: not ok 2 - deletes a note"}},
      {"no runner", {{"test: NOT VERIFIED — the test runner `pytest` is not on PATH"}, true, false}, false,
       {"test: NOT VERIFIED — the test runner `pytest` is not on PATH"}},
  };
  for (const Case& c : cases) {
    DirectorFixture f("build a notes api");
    write_file(f.root() / "server.js", "require('http').createServer(() => {}).listen(3000);\n");
    ScriptedCheckers scripted;
    scripted.answers[VerifyKind::BuildTest] = c.build;
    const StepCheck check = verify_step_acceptance(
        f.run(), kRoute,
        acceptance_step(Seat::BackendEngineer, {plan::FileExists{"server.js"}}, AcceptanceSpec::BuildTest),
        scripted.checkers());
    // The step declares only a file, so the build-test run comes from its kind. One source-present
    // run serves both the kind and the evidence.
    EXPECT_EQ(scripted.runs, (Runs{{"build-test", 1}, {"source-present", 1}})) << c.name;
    EXPECT_EQ(check.passed, c.passed) << c.name;
    EXPECT_EQ(check.gaps, c.gaps) << c.name;
  }
}

// What waits for the step's checks to hold is told once the build held and
// before the runtime proof starts; a build that failed, by its kind or by a
// declared entry, tells it nothing, as a fix turn follows either way.
TEST(StepAcceptance, TheBuildsHoldingIsToldBeforeTheRuntimeProofOnly) {
  // The build is the step's kind's check or only a declared entry.
  for (const AcceptanceSpec acceptance : {AcceptanceSpec::BuildTest, AcceptanceSpec::SourcePresent}) {
    // Crossing two kinds with two build results gives four runs. With SourcePresent the build is
    // reached only through the declared BuildClean entry.
    for (const bool build_passes : {true, false}) {
      const std::string name = fmt::format("{} kind, build {}", plan::acceptance_name(acceptance),
                                           build_passes ? "held" : "failed");
      DirectorFixture f("build a notes api");
      write_file(f.root() / "server.js", "require('http').createServer(() => {}).listen(3000);\n");
      ScriptedCheckers scripted;
      scripted.answers[VerifyKind::BuildTest] = {{build_passes ? "test: ok" : "test: FAILED (exit 1)"}, true, build_passes};
      scripted.runtime.verified = true;
      // The route answers in each of the four runs, so differences between them come from the
      // build alone.
      scripted.runtime.routes = {{"/", 200, 5, true}};
      StepCheckers checkers = scripted.checkers();
      // Empty means the callback was never called, which a plain counter could not tell from a
      // call made before the proof had run.
      std::optional<int> runtime_runs_when_told;
      // Records the proof count at the moment of the call. Reading through operator[] gives 0 when
      // the proof has not started.
      checkers.after_build_checks = [&] { runtime_runs_when_told = scripted.runs["runtime"]; };
      (void)verify_step_acceptance(
          f.run(), kRoute,
          acceptance_step(Seat::BackendEngineer, {plan::BuildClean{}, plan::RouteResponds{"GET", "/", std::nullopt}},
                          acceptance),
          checkers);
      // The proof runs once even after a failed build, so one verdict can report both the build
      // and the routes.
      EXPECT_EQ(scripted.runs["runtime"], 1) << name;
      EXPECT_EQ(runtime_runs_when_told.has_value(), build_passes) << name;
      // With no call value_or gives 0 as well, so this line tests order only; the line above tests
      // whether the call was made.
      EXPECT_EQ(runtime_runs_when_told.value_or(0), 0) << name << ": told after the proof";
    }
  }
}

TEST(StepAcceptance, ThreeRoutesAreJudgedAgainstOneRuntimeProof) {
  DirectorFixture f("build a shop");
  ScriptedCheckers scripted;
  scripted.runtime.verified = true;
  // Each probe carries its path, status and outcome, and /api/items is the one that failed.
  // /api/orders is left out on purpose, to be declared below without a probe.
  scripted.runtime.routes = {{"/", 200, 5, true}, {"/api/items", 500, 5, false}, {"/api/users", 200, 5, true}};
  // Goes straight to the evidence, so no acceptance kind adds checks or gaps of its own.
  const StepCheck check = verify_step_evidence(
      f.context(), f.context().events,
      acceptance_step(
          Seat::BackendEngineer,
          {plan::RouteResponds{"GET", "/", std::nullopt}, plan::RouteResponds{"GET", "api/items/", std::nullopt},
           plan::RouteResponds{"POST", "/api/orders", 201}, plan::RouteResponds{"GET", "/api/users", 204}}),
      scripted.checkers());
  // Starting the project once has to serve all four declared routes.
  EXPECT_EQ(scripted.runs["runtime"], 1);
  // "api/items/" finds the probe of /api/items, so a missing leading slash and an extra trailing
  // one are forgiven, while the message keeps the declared spelling. Without a status the probe's
  // own outcome decides. With one it must match exactly: /api/users answered 200 and still fails
  // against 204.
  EXPECT_EQ(check.gaps, (std::vector<std::string>{
                            "declared GET api/items/ responds OK but it returned status 500",
                            "declared POST /api/orders responds but that route was not among the probed routes",
                            "declared GET /api/users responds 204 but it returned status 200",
                        }));
}

TEST(StepAcceptance, ADeclaredRouteIsJudgedOnTheProbeOfItsMethodAndPath) {
  DirectorFixture f("build a notes api");
  ScriptedCheckers scripted;
  // A proof that failed on one route still judges the others on their own probes.
  scripted.runtime.verified = false;
  // The last field is the probed method. Both /api/notes and its item path were probed with GET,
  // while DELETE was tried only on an id that does not exist.
  scripted.runtime.routes = {{"/api/notes", 200, 5, true, "GET"},
                             {"/api/notes/1", 200, 5, true, "GET"},
                             {"/api/notes/tolvar-probe-none", 500, 5, false, "DELETE"}};
  // A parameter stands for one concrete segment in either style: {id} meets "1", and :id meets the
  // DELETE probe's segment. The method is matched without regard to case, so "delete" finds
  // DELETE.
  const StepCheck check = verify_step_evidence(
      f.context(), f.context().events,
      acceptance_step(Seat::BackendEngineer,
                      {plan::RouteResponds{"GET", "/api/notes/{id}", std::nullopt},
                       plan::RouteResponds{"delete", "/api/notes/:id", std::nullopt},
                       plan::RouteResponds{"POST", "/api/notes", std::nullopt},
                       plan::RouteResponds{"GET", "/api/notes", 200}}),
      scripted.checkers());
  // POST /api/notes gets a gap although GET on the same path answered 200, because path and method
  // have to match together.
  EXPECT_EQ(check.gaps, (std::vector<std::string>{
                            "declared delete /api/notes/:id responds OK but it returned status 500",
                            "declared POST /api/notes responds but that route was not among the probed routes",
                        }));
  // The two GET entries held, so the step has evidence even though the proof as a whole is
  // unverified.
  EXPECT_TRUE(check.positive_evidence);
}

TEST(StepAcceptance, AProofThatDidNotBootMakesRoutesNeutral) {
  DirectorFixture f("build a shop");
  ScriptedCheckers scripted;
  scripted.runtime.verified = false;
  scripted.runtime.reason = "no dev server detected";
  // An unverified proof with no routes at all means nothing was probed. The entry then gives
  // neither a gap nor evidence, unlike the test above, where routes had been probed and were
  // judged.
  const StepCheck check = verify_step_evidence(
      f.context(), {}, acceptance_step(Seat::ProductManager, {plan::RouteResponds{"GET", "/", std::nullopt}}),
      scripted.checkers());
  EXPECT_EQ(check, (StepCheck{{}, true, false}));  // a document seat's source check proves nothing by itself
}

TEST(StepAcceptance, AnEngineeringBuildWithoutSourceFailsOnThatAlone) {
  DirectorFixture f("build a shop");
  // Each of these could add a gap of its own, the malformed one certainly. They must stay unread
  // once source is missing, so the step reports the one cause that matters.
  const std::vector<EvidenceContract> evidence = {plan::BuildClean{}, plan::Malformed{"zzz"},
                                                  plan::RouteResponds{"GET", "/", std::nullopt}};
  ScriptedCheckers scripted;
  scripted.answers[VerifyKind::SourcePresent] = kAcceptanceNoSource;
  // An engineering seat's source check comes before its declared entries and ends the judgement
  // when it fails.
  EXPECT_EQ(verify_step_evidence(f.context(), {}, acceptance_step(Seat::BackendEngineer, evidence), scripted.checkers()),
            (StepCheck{{"0 source file(s) on disk"}, false, false}));
  EXPECT_EQ(scripted.runs, (Runs{{"source-present", 1}}));

  // A review step, QA's tests and a document seat's build step go on to their entries.
  for (const auto& [seat, kind] : std::vector<std::pair<Seat, plan::StepKind>>{
           {Seat::QaEngineer, plan::StepKind::Review},
           {Seat::QaEngineer, plan::StepKind::Build},
           {Seat::Architect, plan::StepKind::Build}}) {
    // The script starts fresh for each pair, with source missing again.
    ScriptedCheckers again;
    again.answers[VerifyKind::SourcePresent] = kAcceptanceNoSource;
    // The first entry fails on the missing source and the second holds on the default build
    // answer, which shows that judging went on past the source check.
    plan::PlanStep s = acceptance_step(seat, {plan::SourcePresent{}, plan::BuildClean{}});
    s.kind = kind;
    const StepCheck check = verify_step_evidence(f.context(), {}, s, again.checkers());
    // The gap is worded by the declared entry, not as "0 source file(s) on disk", which would mean
    // the step had stopped early.
    EXPECT_EQ(check.gaps,
              (std::vector<std::string>{"declared source-present evidence but no real source files exist on disk"}));
    EXPECT_TRUE(check.positive_evidence);  // the build was clean
  }
}

TEST(StepAcceptance, BuildAndTestEntriesShareOneRunAndKeepTheirOrder) {
  DirectorFixture f("build a shop");
  ScriptedCheckers scripted;
  // Two lines, to show that messages quoting a failed check join its lines with "; ".
  scripted.answers[VerifyKind::BuildTest] = {{"build: ok", "test: FAILED (exit 1)"}, true, false};
  scripted.answers[VerifyKind::Contract] = {{"GET /a missing", "POST /b extra"}, true, false};
  // Six entries, four of them resting on the same build/test answer, with a malformed entry
  // between them and a repeated BuildClean.
  const StepCheck check = verify_step_evidence(
      f.context(), {},
      acceptance_step(
          Seat::FrontendEngineer,
          {plan::TestPasses{std::nullopt}, plan::Malformed{"route-responds without a path"}, plan::BuildClean{},
           plan::TestPasses{std::string("ab")}, plan::BuildClean{}, plan::ContractMatches{}}),
      scripted.checkers());
  // Four entries share one build-test run. Running it per entry would be slow and could give
  // answers that disagree.
  EXPECT_EQ(scripted.runs, (Runs{{"source-present", 1}, {"build-test", 1}, {"contract", 1}}));
  // Six entries give six gaps in declared order. The repeated BuildClean is reported twice, so
  // gaps are not merged. A test entry names its test when it has one and speaks of the suite when
  // it does not.
  EXPECT_EQ(check.gaps,
            (std::vector<std::string>{
                "declared the test suite passes but the test floor is failing",
                "declared evidence is under-specified (route-responds without a path) — name the concrete "
                "file/route/needle so this step has a falsifiable acceptance bar",
                "declared build-clean but the build/test failed: build: ok; test: FAILED (exit 1)",
                "declared test \"ab\" passes but the test floor is failing",
                "declared build-clean but the build/test failed: build: ok; test: FAILED (exit 1)",
                "declared contract-matches but the frontend↔backend contract drifted: GET /a missing; POST /b extra",
            }));
}

TEST(StepAcceptance, SkipsAloneCompleteWithoutProof) {
  DirectorFixture f("build a shop");
  ScriptedCheckers scripted;
  // All three answers are skips: ran false, passed true. A skip must not block a declared entry,
  // but it proves nothing either.
  scripted.answers[VerifyKind::SourcePresent] = {{}, false, true};
  scripted.answers[VerifyKind::BuildTest] = {{"no project manifest — build/test skipped"}, false, true};
  scripted.answers[VerifyKind::Contract] = {{}, false, true};
  const StepCheck check = verify_step_evidence(
      f.context(), {},
      acceptance_step(Seat::BackendEngineer, {plan::SourcePresent{}, plan::BuildClean{}, plan::ContractMatches{}}),
      scripted.checkers());
  // Passed without evidence. The same skipped build would fail a step whose acceptance kind is
  // BuildTest, which does not accept an unchecked build.
  EXPECT_EQ(check, (StepCheck{{}, true, false}));
}

// ---- the real checks ---------------------------------------------------------------

TEST(DirectorVerify, ChecksAnnounceThemselvesAndReadTheProject) {
  DirectorFixture f("build a shop");
  const events::EventSink& sink = f.context().events;
  // Empty lines of the goal do not matter here, but its kind does: for a shop an empty project ran
  // the check and failed it.
  EXPECT_EQ(director_verify(f.context(), sink, VerifyKind::SourcePresent),
            (AcceptanceCheck{{"0 source file(s) on disk"}, true, false}));
  write_file(f.root() / "src/main.py", "print('hi')\n");
  EXPECT_EQ(director_verify(f.context(), sink, VerifyKind::SourcePresent),
            (AcceptanceCheck{{"1 source file(s) on disk"}, true, true}));
  // One Python file and no manifest gives a skip, with the reason in lines so that a caller can
  // pass it on.
  EXPECT_EQ(director_verify(f.context(), sink, VerifyKind::BuildTest),
            (AcceptanceCheck{{"no project manifest — build/test skipped"}, false, true}));
  // A script without routes or calls has nothing to disagree on, so the contract check ran and
  // passed with no lines.
  EXPECT_EQ(director_verify(f.context(), sink, VerifyKind::Contract), (AcceptanceCheck{{}, true, true}));
  EXPECT_FALSE(director_verify(f.context(), sink, VerifyKind::DesignTokensPresent).passed);
  // The tokens are found in a subdirectory of the project, and the answer names their path
  // relative to the root.
  write_file(f.root() / "design/design-tokens.css", ":root { --space-1: 4px; }\n");
  EXPECT_EQ(director_verify(f.context(), sink, VerifyKind::DesignTokensPresent),
            (AcceptanceCheck{{"design tokens on the blackboard: design/design-tokens.css"}, true, true}));
  // Six calls, six notices, in call order. A check announces itself whether it then passes, fails
  // or is skipped.
  EXPECT_EQ(f.notices(), (std::vector<std::string>{"team · verify source-present", "team · verify source-present",
                                                   "team · verify build-test", "team · verify contract",
                                                   "team · verify design-tokens-present",
                                                   "team · verify design-tokens-present"}));
}

// A Chinese session reads the team's progress in Chinese; the check's own
// name stays as the plan and the records spell it.
TEST(DirectorVerify, TheAnnouncementFollowsTheSessionsLanguage) {
  DirectorFixture f("build a shop");
  // In force until the end of the test, so the language does not leak into the tests that follow.
  test_support::ScopedLang zh(i18n::Lang::ZhCn);
  (void)director_verify(f.context(), f.context().events, VerifyKind::SourcePresent);
  EXPECT_EQ(f.notices(), std::vector<std::string>{"team · 验证 source-present"});
}

TEST(DirectorVerify, ADocumentGoalWithoutSourcePasses) {
  // The project is as empty as in the shop test that fails. Only the goal text differs, so the
  // goal decides whether source is expected.
  DirectorFixture f("Write a README for this repo");
  EXPECT_EQ(director_verify(f.context(), {}, VerifyKind::SourcePresent),
            (AcceptanceCheck{{"document task — no source code expected (the deliverable is the document)"}, true,
                             true}));
}

TEST(DirectorVerify, ARealFailingTestRunIsReportedAndLogged) {
  DirectorFixture f("build a shop");
  // npm reads its settings and keeps its cache under these paths, so the run neither depends on
  // the developer's own home nor writes to it.
  test_support::ScopedEnv home("HOME", (f.root() / "home").c_str());
  test_support::ScopedEnv cache("npm_config_cache", (f.root() / "npm-cache").c_str());
  // The script needs node only and exits with 3, an unusual code, so the reported "exit 3" must
  // come from this script and not from a general failure.
  write_file(f.root() / "app/package.json",
             R"({"name":"demo","version":"1.0.0","private":true,"scripts":{"test":"node -e \"process.exit(3)\""}})");
  write_file(f.root() / "app/index.js", "module.exports = 1;\n");
  // A copy, so that moving the root to app leaves the fixture's context alone. The home and cache
  // directories then lie beside the project and not inside it.
  state::RunContext context = f.context();
  context.project_root = f.root() / "app";
  const AcceptanceCheck check = director_verify(context, {}, VerifyKind::BuildTest);
  EXPECT_TRUE(check.ran);
  EXPECT_FALSE(check.passed);
  // Searched for and not read at a fixed place, since other steps of the run may add lines around
  // it.
  EXPECT_NE(std::find_if(check.lines.begin(), check.lines.end(),
                         [](const std::string& line) { return line.starts_with("test: FAILED (exit 3)"); }),
            check.lines.end())
      << testing::PrintToString(check.lines);
  // Every build/test run is on record for the gate and the review.
  const std::vector<quality::VerifyRecord> rows = quality::latest_verify_run(context.project_root);
  // Asserted first, so that an empty record is reported as such and not as a missing test row.
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                          [](const quality::VerifyRecord& row) { return row.step == "test" && row.failed(); }));
}

// The interpreter itself: a version manager's python3 shim needs a shell and
// the manager on PATH.
std::optional<std::string> python_interpreter() {
  // Prints sys.executable, the path of the interpreter that really runs. Errors go to /dev/null,
  // so a missing python3 shows up as empty output.
  std::FILE* pipe = ::popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r");
  if (pipe == nullptr) return std::nullopt;
  char buffer[4096] = {};
  // One line is enough, as the command prints just the path. fgets leaves the line break in the
  // buffer, and the loop below strips it.
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  ::pclose(pipe);
  std::string path = read ? std::string(buffer) : std::string();
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (path.empty()) return std::nullopt;
  return path;
}

TEST(DirectorVerify, AFailingUnittestSuiteWithoutPytestFailsTheStepAndNamesTheTest) {
  // Has to be looked up before PATH is replaced further down, while the usual python3 can still be
  // found.
  const std::optional<std::string> python = python_interpreter();
  if (!python) GTEST_SKIP() << "python3 missing";
  DirectorFixture f("build a notes api");
  const fs::path app = f.root() / "app";
  // A copy in the temporary project, so the added failing test never lands in the shared fixture.
  fs::copy(fs::path(TOLVAR_FIXTURES_DIR) / "proof/python_api", app, fs::copy_options::recursive);
  // Removing an unknown id raises an exception instead of failing an assertion, and unittest
  // reports that as ERROR. The expected line below starts its test name with that word.
  write_file(app / "tests/test_order.py", "import unittest\nfrom notes import Notes\n\n"
                                           "class OrderTest(unittest.TestCase):\n"
                                           "    def test_remove_unknown_is_quiet(self):\n"
                                           "        Notes().remove(7)\n");
  // Only the interpreter is on PATH: no pytest, no linters.
  fs::create_directories(f.root() / "bin");
  // The link points at the real interpreter, so it still starts when nothing else can be found on
  // PATH.
  fs::create_symlink(*python, f.root() / "bin" / "python3");
  // Replaces PATH outright instead of adding to it. If pytest were still found, the unittest route
  // would not be the one tested.
  test_support::ScopedEnv path("PATH", (f.root() / "bin").c_str());
  state::RunContext context = f.context();
  context.project_root = app;
  const AcceptanceCheck check = director_verify(context, {}, VerifyKind::BuildTest);
  EXPECT_TRUE(check.ran);
  EXPECT_FALSE(check.passed);
  // The test result must be the last line, and it has to name the failing test so a fix can start
  // from the message.
  EXPECT_EQ(check.lines.back(),
            "test: FAILED (exit 1) — failing: ERROR: test_remove_unknown_is_quiet "
            "(test_order.OrderTest.test_remove_unknown_is_quiet)")
      << testing::PrintToString(check.lines);
}

// A build-test step judged on a real project: it passes only on tests that
// ran and passed; with nothing to build or nothing to test it is not
// checked, which is no pass; QA's tests written before the code keep their
// own rule (they load, they are not run).
TEST(StepAcceptance, ABuildTestStepPassesOnlyOnTestsThatRan) {
  struct Case {
    const char* name;
    Seat seat;
    std::map<std::string, std::string> files;
    bool passed;
    bool positive_evidence;
    std::string gap_start;  // the first gap begins so; none when empty
  };
  const std::string index = "module.exports = () => 1;\n";
  // The first two rows differ only in the exit code. The third drops the manifest and the fourth
  // the test script, and both count as not checked. The last has a test that requires ../index.js,
  // which is never written: running it would fail, so passing shows it was only loaded.
  const std::vector<Case> cases = {
      {"manifest and passing tests", Seat::BackendEngineer,
       {{"package.json", R"({"name":"demo","version":"1.0.0","private":true,"scripts":{"test":"node -e \"process.exit(0)\""}})"},
        {"index.js", index}},
       true, true, ""},
      {"manifest and a failing test", Seat::BackendEngineer,
       {{"package.json", R"({"name":"demo","version":"1.0.0","private":true,"scripts":{"test":"node -e \"process.exit(3)\""}})"},
        {"index.js", index}},
       false, true, "test: FAILED (exit 3)"},
      {"no manifest", Seat::BackendEngineer, {{"index.js", index}}, false, false,
       "build/test not checked (not passed): no project manifest — build/test skipped"},
      {"a manifest with no test command", Seat::BackendEngineer,
       {{"package.json", R"({"name":"demo","version":"1.0.0","private":true})"}, {"index.js", index}}, false, false,
       "build/test not checked (not passed): "},
      {"QA's tests before the code load and are not run", Seat::QaEngineer,
       {{"package.json", R"({"name":"demo","version":"1.0.0","private":true,"scripts":{"test":"node --test"}})"},
        {"test/notes.test.js", "const test = require('node:test');\ntest('lists notes', () => { require('../index.js'); });\n"}},
       true, true, ""},
  };
  for (const Case& c : cases) {
    DirectorFixture f("build a notes api");
    // Placed beside app, so what npm writes there cannot be counted as project source.
    test_support::ScopedEnv home("HOME", (f.root() / "home").c_str());
    test_support::ScopedEnv cache("npm_config_cache", (f.root() / "npm-cache").c_str());
    const fs::path app = f.root() / "app";
    for (const auto& [path, text] : c.files) write_file(app / path, text);
    pipeline::AgentRunner context = f.context();
    context.project_root = app;
    test_support::FakeClock clock;
    // Built by hand instead of taken from f.run(), because its context has to point at app. The
    // deadline lies an hour ahead on the fake clock, so time never runs out here.
    const session::SessionRun run{context, f.base(), clock, clock.later(std::chrono::hours(1))};
    // No checkers are passed, so the real ones do the work.
    const StepCheck check = verify_step_acceptance(run, kRoute, acceptance_step(c.seat, {}, AcceptanceSpec::BuildTest));
    EXPECT_EQ(check.passed, c.passed) << c.name << ": " << testing::PrintToString(check.gaps);
    EXPECT_EQ(check.positive_evidence, c.positive_evidence) << c.name;
    if (c.gap_start.empty()) {
      EXPECT_TRUE(check.gaps.empty()) << c.name << ": " << testing::PrintToString(check.gaps);
    } else {
      ASSERT_FALSE(check.gaps.empty()) << c.name;
      // Matched by its start, because the reason after the colon is left open for the manifest
      // without a test command.
      EXPECT_TRUE(std::any_of(check.gaps.begin(), check.gaps.end(),
                              [&](const std::string& gap) { return gap.starts_with(c.gap_start); }))
          << c.name << ": " << testing::PrintToString(check.gaps);
    }
  }
}

// The real checks through the step check: a build step in a project without
// source stops at the source check, announced once.
TEST(StepAcceptance, ABuildStepWithoutSourceNeverRunsTheBuild) {
  // The test script would exit with 1 if it ran, so a build reached by mistake would change the
  // gaps.
  DirectorFixture f("build a shop");
  write_file(f.root() / "package.json", R"({"name":"demo","scripts":{"test":"exit 1"}})");
  const StepCheck check =
      verify_step_acceptance(f.run(), kRoute, acceptance_step(Seat::FrontendEngineer, {}, AcceptanceSpec::BuildTest));
  EXPECT_EQ(check, (StepCheck{{"0 source file(s) on disk"}, false, false}));
  EXPECT_EQ(f.notices(), (std::vector<std::string>{"team · verify source-present"}));
  // The real build/test run leaves a log, as an earlier test shows, so a missing log file confirms
  // that none was started.
  EXPECT_FALSE(fs::exists(quality::verify_log_path(f.root())));
}

// review-clean through the real team review: a route without seats reviews
// nothing, so the source on disk is the evidence and no fork is opened.
TEST(StepAcceptance, ReviewCleanWithAnEmptyTeamRestsOnTheSource) {
  DirectorFixture f("build a shop");
  write_file(f.root() / "src/cart.ts", "export const total = (xs: number[]) => xs.reduce((a, b) => a + b, 0);\n");
  // kRoute is shared and const, so the team is cleared on a copy.
  phases::RoutePlan no_team = kRoute;
  no_team.team.clear();
  const StepCheck check =
      verify_step_acceptance(f.run(), no_team, acceptance_step(Seat::QaEngineer, {}, AcceptanceSpec::ReviewClean));
  // Evidence is true although nobody reviewed, because one source file was found. With source not
  // applicable as well, the table above expects the same review to pass without evidence.
  EXPECT_EQ(check, (StepCheck{{}, true, true}));
  EXPECT_EQ(f.notices(), (std::vector<std::string>{"team · verify source-present"}));
  // Both the fork count and the sent list stay empty, so an empty team costs no model turn.
  EXPECT_EQ(f.base().record()->forks, 0);
  EXPECT_TRUE(f.base().record()->sent.empty());
}

}  // namespace
}  // namespace tolvar::agent::director
