/*
 * Feeds raw reply text to plan_from_brain_reply and seat words to parse_seat, then compares the
 * results with tables of expected values. The tests go from locating the JSON object inside prose,
 * through the defaults a sparse step receives, to the fields kept exactly as written. A reply
 * without a usable plan shows up as an empty step vector, not as an exception. The tests share no
 * state, so their order does not matter.
 */
#include "agent/plan/brain_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::agent::plan {
namespace {

// Reduces a plan to its ids, so that one vector comparison checks the number and the order of the
// steps, and a rejected reply simply equals an empty list.
std::vector<std::string> ids(const std::vector<PlanStep>& steps) {
  std::vector<std::string> out;
  for (const PlanStep& s : steps) out.push_back(s.id);
  return out;
}

// A step whose known field has the wrong type, such as a numeric id or a null seat, yields no
// plan, and so does a repeated key. Unknown keys are ignored. A step may also be an array, whose
// first element becomes the id.
TEST(BrainPlan, FindsThePlanInTheReply) {
  const std::string object = R"({"steps":[{"id":"a","title":"A"},{"id":"b","title":"B"}],"risks":["r"]})";
  struct Case {
    std::string reply;
    std::vector<std::string> ids;
  };
  // Only the first object counts: a second one after it is neither merged in nor tried when the
  // first is unusable, as the last row shows. Braces and escaped quotes inside a JSON string must
  // not end the object early, which the "x" row checks.
  const std::vector<Case> cases = {
      {object, {"a", "b"}},
      {" \n" + object + "\n\t", {"a", "b"}},
      {"```json\n" + object + "\n```", {"a", "b"}},
      {"Here is the plan: " + object + " Hope it helps.", {"a", "b"}},
      {object + R"({"steps":[{"id":"c"}]})", {"a", "b"}},
      {R"(Plan: {"steps":[{"id":"x","title":"a } in \"text\" {"}]} trailing })", {"x"}},
      // The object starts at the first "{", even one inside quotes of the prose.
      {R"(Note "{" first: {"steps":[{"id":"x"}]})", {}},
      {"no object at all", {}},
      {"{\"steps\": [", {}},
      {R"({"steps":[{"id":5}]})", {}},
      {R"({"steps":[{"id":"a","evidence":"file-exists"}]})", {}},
      {R"({"steps":[{"id":"a","depends_on":"b"}]})", {}},
      {R"({"steps":[{"id":"a","seat":null}]})", {}},
      {R"({"steps":[{"id":"a","acceptance":["x"]}]})", {}},
      {R"({"steps":[{"id":"a","id":"b"}]})", {}},
      {R"({"steps":["a","b"]})", {}},
      {R"({"steps":[{"id":"a","notes":"x","owner":{"n":1}}]})", {"a"}},
      {R"({"steps":[["a","A","pm","build",["z"],"api"]]})", {"a"}},
      {R"({"risks":["only risks"]})", {}},
      {"prefix {\"steps\":[{\"id\":5}]} then {\"steps\":[{\"id\":\"ok\"}]}", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(plan_from_brain_reply(c.reply)), c.ids) << c.reply;
}

TEST(BrainPlan, FillsSeatKindAndAcceptanceFromTheBaseWords) {
  struct Case {
    const char* step;
    Seat seat;
    StepKind kind;
    AcceptanceSpec acceptance;
  };
  // A missing kind means Build, and the kind picks the default seat and acceptance. "developer"
  // and "engineer" name no single seat, so the step falls back to that default: FrontendEngineer
  // for "build", QaEngineer for "check". "turn-settled" is not taken over either; it gives
  // SourcePresent on a build step and ReviewClean on a review step.
  const std::vector<Case> cases = {
      {R"({"id":"s","title":"t"})", Seat::FrontendEngineer, StepKind::Build, AcceptanceSpec::SourcePresent},
      {R"({"id":"s","kind":"Review"})", Seat::QaEngineer, StepKind::Review, AcceptanceSpec::ReviewClean},
      {R"({"id":"s","kind":" qa "})", Seat::QaEngineer, StepKind::Review, AcceptanceSpec::ReviewClean},
      {R"({"id":"s","kind":"verify","seat":"sec"})", Seat::SecurityEngineer, StepKind::Review, AcceptanceSpec::ReviewClean},
      {R"({"id":"s","kind":"implement","seat":"Tech Lead"})", Seat::Architect, StepKind::Build, AcceptanceSpec::SourcePresent},
      {R"({"id":"s","kind":"build","seat":"developer"})", Seat::FrontendEngineer, StepKind::Build, AcceptanceSpec::SourcePresent},
      {R"({"id":"s","kind":"check","seat":"engineer"})", Seat::QaEngineer, StepKind::Review, AcceptanceSpec::ReviewClean},
      {R"({"id":"s","acceptance":"design_tokens"})", Seat::FrontendEngineer, StepKind::Build, AcceptanceSpec::DesignTokensPresent},
      {R"({"id":"s","acceptance":"Design Tokens"})", Seat::FrontendEngineer, StepKind::Build, AcceptanceSpec::DesignTokensPresent},
      {R"({"id":"s","acceptance":"accepted"})", Seat::FrontendEngineer, StepKind::Build, AcceptanceSpec::ReviewClean},
      {R"({"id":"s","acceptance":"turn-settled"})", Seat::FrontendEngineer, StepKind::Build, AcceptanceSpec::SourcePresent},
      {R"({"id":"s","kind":"review","acceptance":"turn-settled"})", Seat::QaEngineer, StepKind::Review, AcceptanceSpec::ReviewClean},
      {R"({"id":"s","acceptance":" API "})", Seat::FrontendEngineer, StepKind::Build, AcceptanceSpec::Contract},
      {R"({"id":"s","acceptance":"lint","seat":"Product Manager"})", Seat::ProductManager, StepKind::Build, AcceptanceSpec::BuildTest},
  };
  for (const Case& c : cases) {
    const std::vector<PlanStep> steps = plan_from_brain_reply(std::string(R"({"steps":[)") + c.step + "]}");
    // Has to be an ASSERT, because the lines below index steps[0], which an empty plan does not
    // have.
    ASSERT_EQ(steps.size(), 1u) << c.step;
    EXPECT_EQ(steps[0].seat, c.seat) << c.step;
    EXPECT_EQ(steps[0].kind, c.kind) << c.step;
    EXPECT_EQ(steps[0].acceptance, c.acceptance) << c.step;
    EXPECT_EQ(steps[0].status, StepStatus::Pending) << c.step;
  }
}

TEST(BrainPlan, KeepsIdsAndDependenciesAsWrittenAndReadsEvidence) {
  const std::vector<PlanStep> steps = plan_from_brain_reply(
      R"({"steps":[{"id":" scaffold ","title":" Set up ","depends_on":[" x","nowhere","scaffold"],)"
      R"("evidence":["build","lint",{"kind":"file","path":"a"},7,{"kind":"file"}]}],)"
      R"("risks":["r"],"open_questions":["q"]})");
  ASSERT_EQ(steps.size(), 1u);
  // Spaces in ids, titles and dependencies survive, unlike those around kind and acceptance words.
  // A dependency on an unknown step is kept here too.
  EXPECT_EQ(steps[0].id, " scaffold ");
  EXPECT_EQ(steps[0].title, " Set up ");
  EXPECT_EQ(steps[0].depends_on, (std::vector<std::string>{" x", "nowhere", "scaffold"}));
  // Five entries become three contracts: "build" and "lint" together leave one BuildClean, the
  // number 7 leaves nothing, and the file entry without a path stays visible as Malformed.
  const std::vector<EvidenceContract> evidence = {BuildClean{}, FileExists{"a"},
                                                  Malformed{"file-exists: missing a non-empty `path`"}};
  EXPECT_EQ(steps[0].evidence, evidence);
}

TEST(BrainPlan, ParsesSeatNamesAndAliases) {
  // Case and outer spaces are ignored, and a single space, hyphen or underscore may join the
  // words. Two spaces do not match. Words that fit several seats give nullopt instead of a guess.
  const std::vector<std::pair<const char*, std::optional<Seat>>> cases = {
      {"product-manager", Seat::ProductManager}, {"PM", Seat::ProductManager},
      {"Product Manager", Seat::ProductManager}, {" tech lead ", Seat::Architect},
      {"techlead", Seat::Architect},             {"tech_lead", Seat::Architect},
      {"UX", Seat::UiuxDesigner},                {"designer", Seat::UiuxDesigner},
      {"fe", Seat::FrontendEngineer},            {"Backend Engineer", Seat::BackendEngineer},
      {"tester", Seat::QaEngineer},              {"test", Seat::QaEngineer},
      {"sec", Seat::SecurityEngineer},           {"SRE", Seat::DevopsEngineer},
      {"release", Seat::DevopsEngineer},         {"engineer", std::nullopt},
      {"developer", std::nullopt},               {"", std::nullopt},
      {"tech  lead", std::nullopt},
  };
  for (const auto& [name, seat] : cases) EXPECT_EQ(parse_seat(name), seat) << name;
}

}  // namespace
}  // namespace tolvar::agent::plan
