/*
 * These tests check how a plan step's declared evidence becomes a verdict: the gaps in declaration
 * order, whether the step is complete, and whether something was really proven.
 * verify_step_evidence gets its facts from injected producers, so most tests script the answers,
 * run one step and then look at both the verdict and the run counts. The counts matter because
 * several entries must share one costly check. The last test leaves the script aside and runs
 * verify_step_acceptance against a real directory.
 */
#include "agent/director/step_evidence.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tolvar::agent::director {
namespace {

namespace fs = std::filesystem;
using plan::EvidenceContract;
using plan::Seat;
using test_support::TempDir;
using test_support::write_file;

// Producers that answer from a script and count how often each ran.
struct ScriptedProducers {
  // A ProducerCheck lists its details, then whether it ran, then whether it passed. These defaults
  // are all real passes; a test overrides just the answers it is about.
  std::map<std::string, ProducerCheck> answers = {
      {"source-present", {{"3 source file(s) on disk"}, true, true}},
      {"build-test", {{"test: ok"}, true, true}},
      {"contract", {{}, true, true}},
  };
  proof::RuntimeProof runtime;
  std::map<std::string, int> runs;

  // The lambdas capture this, so the ScriptedProducers object must outlive what it returns, and
  // they read the answers at call time. A kind without a scripted answer makes at() throw, which
  // fails the test instead of passing unnoticed.
  EvidenceProducers producers() {
    EvidenceProducers p;
    p.acceptance = [this](const state::RunContext&, const events::EventSink&, std::string_view kind) {
      ++runs[std::string(kind)];
      return answers.at(std::string(kind));
    };
    p.runtime_proof = [this](const fs::path&) {
      ++runs["runtime"];
      return runtime;
    };
    p.list_sources = [](const fs::path&) { return std::vector<fs::path>{}; };
    return p;
  }
};

plan::PlanStep step(Seat seat, std::vector<EvidenceContract> evidence) {
  plan::PlanStep s;
  s.id = "s1";
  s.seat = seat;
  s.evidence = std::move(evidence);
  return s;
}

// The order of the members matters: run is initialised from dir.path(), so dir has to be
// constructed first.
struct Fixture {
  TempDir dir;
  state::RunContext run{dir.path(), "shop", "build a shop", ""};
};

TEST(StepEvidence, FileEntriesNeedNoProducerBeyondTheSourceCheck) {
  Fixture f;
  write_file(f.dir.path() / "src/app.ts", "export const greeting = 'Hello';\n");
  ScriptedProducers scripted;
  // The blanks around the first path are trimmed, and the needle HELLO matches Hello because case
  // is ignored. Only the missing file leaves a gap, which makes the step incomplete, yet it stays
  // proven through the source check that ran and passed.
  const auto verdict = verify_step_evidence(
      f.run, {},
      step(Seat::FrontendEngineer, {plan::FileExists{" src/app.ts "}, plan::FileContains{"src/app.ts", "HELLO"},
                                    plan::FileExists{"src/missing.ts"}}),
      true, scripted.producers());
  EXPECT_EQ(scripted.runs, (std::map<std::string, int>{{"source-present", 1}}));
  EXPECT_EQ(verdict.gaps,
            (std::vector<std::string>{"declared file-exists `src/missing.ts` but that path is absent on disk"}));
  EXPECT_FALSE(verdict.complete);
  EXPECT_TRUE(verdict.proven);
}

TEST(StepEvidence, ThreeRoutesShareOneRuntimeProof) {
  Fixture f;
  ScriptedProducers scripted;
  scripted.runtime.verified = true;
  // Declared paths are matched after normalising, so api/items/ finds the probe of /api/items,
  // while the gap text quotes the path as declared. /api/users was probed but not declared and has
  // no effect.
  scripted.runtime.routes = {{"/", 200, 5, true}, {"/api/items", 500, 5, false}, {"/api/users", 200, 5, true}};
  const auto verdict = verify_step_evidence(
      f.run, {},
      step(Seat::BackendEngineer, {plan::RouteResponds{"GET", "/", std::nullopt},
                                   plan::RouteResponds{"GET", "api/items/", std::nullopt},
                                   plan::RouteResponds{"POST", "/api/orders", 201}}),
      true, scripted.producers());
  EXPECT_EQ(scripted.runs["runtime"], 1);
  EXPECT_EQ(verdict.gaps, (std::vector<std::string>{
                              "declared GET api/items/ responds OK but it returned status 500",
                              "declared POST /api/orders responds but that route was not among the probed routes",
                          }));
}

TEST(StepEvidence, AProofThatDidNotBootMakesRoutesNeutral) {
  Fixture f;
  ScriptedProducers scripted;
  // An unverified proof says nothing about the routes, so the entry is neither a gap nor a proof.
  scripted.runtime.verified = false;
  scripted.runtime.reason = "no dev server detected";
  const auto verdict = verify_step_evidence(
      f.run, {}, step(Seat::ProductManager, {plan::RouteResponds{"GET", "/", std::nullopt}}), true,
      scripted.producers());
  EXPECT_TRUE(verdict.complete);
  EXPECT_FALSE(verdict.proven);  // a document seat's source check proves nothing by itself
}

TEST(StepEvidence, AnEngineeringBuildWithoutSourceFailsOnThatAlone) {
  ScriptedProducers scripted;
  // The check ran and failed. For an engineering seat on a build step this ends the verification:
  // its details become the only gap, the malformed entry is not reported, and neither the build
  // nor the runtime producer is called.
  scripted.answers["source-present"] = {{"0 source file(s) on disk"}, true, false};
  const std::vector<EvidenceContract> evidence = {plan::BuildClean{}, plan::Malformed{"zzz"},
                                                  plan::RouteResponds{"GET", "/", std::nullopt}};
  Fixture f;
  const auto blocked = verify_step_evidence(f.run, {}, step(Seat::QaEngineer, evidence), true, scripted.producers());
  EXPECT_EQ(blocked, (EvidenceVerdict{{"0 source file(s) on disk"}, false, false}));
  EXPECT_EQ(scripted.runs, (std::map<std::string, int>{{"source-present", 1}}));

  // A review step, and a document seat's build step, go on to their entries.
  for (const auto& [seat, build] : std::vector<std::pair<Seat, bool>>{{Seat::QaEngineer, false},
                                                                      {Seat::Architect, true}}) {
    ScriptedProducers again;
    again.answers["source-present"] = {{"0 source file(s) on disk"}, true, false};
    // Here the failed source check does not end the verification. The gap comes from the
    // SourcePresent entry with its own wording, and BuildClean is still run and supplies the
    // proof.
    const auto verdict = verify_step_evidence(
        f.run, {}, step(seat, {plan::SourcePresent{}, plan::BuildClean{}}), build, again.producers());
    EXPECT_EQ(verdict.gaps, (std::vector<std::string>{
                                "declared source-present evidence but no real source files exist on disk"}));
    EXPECT_TRUE(verdict.proven);  // the build was clean
  }
}

TEST(StepEvidence, BuildAndTestEntriesShareOneRunAndKeepTheirOrder) {
  Fixture f;
  ScriptedProducers scripted;
  // One failed answer serves all three build and test entries. It is a single pass flag for both,
  // so BuildClean fails although its own detail says build: ok, and the details are joined with ";
  // " in its gap. The malformed entry keeps its place between them.
  scripted.answers["build-test"] = {{"build: ok", "test: FAILED (exit 1)"}, true, false};
  const auto verdict = verify_step_evidence(
      f.run, {},
      step(Seat::FrontendEngineer,
           {plan::TestPasses{std::nullopt}, plan::Malformed{"route-responds without a path"}, plan::BuildClean{},
            plan::TestPasses{std::string("ab")}}),
      true, scripted.producers());
  EXPECT_EQ(scripted.runs["build-test"], 1);
  EXPECT_EQ(verdict.gaps,
            (std::vector<std::string>{
                "declared the test suite passes but the test floor is failing",
                "declared evidence is under-specified (route-responds without a path) — name the concrete "
                "file/route/needle so this step has a falsifiable acceptance bar",
                "declared build-clean but the build/test failed: build: ok; test: FAILED (exit 1)",
                "declared test \"ab\" passes but the test floor is failing",
            }));
}

TEST(StepEvidence, SkipsAloneCompleteWithoutProof) {
  Fixture f;
  ScriptedProducers scripted;
  // A skip is written as ran = false with passed = true: passing avoids a gap, not running
  // withholds the proof. Even the source check may be skipped this way without blocking an
  // engineering build.
  scripted.answers["source-present"] = {{}, false, true};
  scripted.answers["build-test"] = {{"no project manifest — build/test skipped"}, false, true};
  scripted.answers["contract"] = {{}, false, true};
  const auto verdict = verify_step_evidence(
      f.run, {}, step(Seat::BackendEngineer, {plan::SourcePresent{}, plan::BuildClean{}, plan::ContractMatches{}}),
      true, scripted.producers());
  EXPECT_EQ(verdict, (EvidenceVerdict{{}, true, false}));
}

TEST(StepAcceptance, RealChecksAnnounceThemselvesAndReadTheProject) {
  Fixture f;
  std::vector<std::string> notes;
  // The sink's lambda holds notes by reference, so notes is declared before it. Events other than
  // Log are dropped.
  events::EventSink sink([&](events::EngineEvent e) {
    if (const auto* log = std::get_if<events::Log>(&e)) notes.push_back(log->text);
  });
  const ProducerCheck empty = verify_step_acceptance(f.run, sink, "source-present");
  EXPECT_TRUE(empty.ran);
  EXPECT_FALSE(empty.passed);
  EXPECT_EQ(empty.details, (std::vector<std::string>{"0 source file(s) on disk"}));

  write_file(f.dir.path() / "src/main.py", "print('hi')\n");
  EXPECT_EQ(verify_step_acceptance(f.run, sink, "source-present").details,
            (std::vector<std::string>{"1 source file(s) on disk"}));
  // A lone Python file is source but no manifest, so build-test reports a skip. The contract check
  // has nothing to say either, yet it counts as run and passed.
  const ProducerCheck build = verify_step_acceptance(f.run, sink, "build-test");
  EXPECT_EQ(build, (ProducerCheck{{"no project manifest — build/test skipped"}, false, true}));
  const ProducerCheck contract = verify_step_acceptance(f.run, sink, "contract");
  EXPECT_EQ(contract, (ProducerCheck{{}, true, true}));
  // Each call announces itself once before its result is used, including the source check that
  // failed.
  EXPECT_EQ(notes, (std::vector<std::string>{"team · verify source-present", "team · verify source-present",
                                             "team · verify build-test", "team · verify contract"}));
}

}  // namespace
}  // namespace tolvar::agent::director
