/*
 * Checks what normalized() does to a plan: ids and dependencies are cleaned, edges are added or
 * removed by seat, cycles are cut and evidence floors are filled in. A test builds steps with
 * make_step, runs them through normalized() and inspects the returned plan by id or position. The
 * rules act on one another, since an edge added for a contract step can close a cycle that then
 * has to be cut. Cycle tests start a WarningCapture before the call, because dropped edges are
 * reported as warnings.
 */
#include "agent/plan/normalize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/plan/schedule.hpp"
#include "plan_test_support.hpp"

namespace tolvar::agent::plan {
namespace {

using testing::make_step;
using testing::WarningCapture;

Plan plan_of(std::vector<PlanStep> steps) {
  Plan plan;
  plan.steps = std::move(steps);
  return plan;
}

// The reference points into `plan`, so the plan has to outlive it. A missing id throws, which
// fails the test with the id in the message instead of reading a step that is not there.
const PlanStep& step_named(const Plan& plan, const std::string& id) {
  for (const PlanStep& s : plan.steps)
    if (s.id == id) return s;
  throw std::runtime_error("no step " + id);
}

using Deps = std::vector<std::string>;

TEST(Normalize, NoStepsOrOnlyBlankIdsGiveNoPlan) {
  EXPECT_FALSE(normalized(Plan{}).has_value());
  // U+3000 is the ideographic space, so blank covers more than ASCII whitespace.
  EXPECT_FALSE(normalized(plan_of({make_step(""), make_step(" \t"), make_step("\u3000")})).has_value());
}

// Trimming comes before the comparison of ids, as " scaffold" and "scaffold" collide here; the
// title shows that the first one survived.
TEST(Normalize, TrimsIdsKeepsTheFirstOfARepeatedIdAndCleansDependencies) {
  PlanStep first = make_step(" scaffold", Seat::DevopsEngineer);
  first.title = "  first  ";
  PlanStep second = make_step("scaffold", Seat::DevopsEngineer);
  PlanStep api = make_step("api", Seat::DevopsEngineer);
  // The list loses "nowhere", which names no step, and "ui", which names the step itself. "api" is
  // kept twice after trimming, so a normalized dependency list may hold duplicates.
  PlanStep ui = make_step("ui", Seat::DevopsEngineer, StepKind::Build, {" api ", "nowhere", "ui", "api", " scaffold "},
                          StepStatus::Done);
  const std::optional<Plan> out = normalized(plan_of({first, second, api, ui}));
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->steps.size(), 3u);
  EXPECT_EQ(out->steps[0].id, "scaffold");
  EXPECT_EQ(out->steps[0].title, "first");
  EXPECT_EQ(out->steps[1].id, "api");
  EXPECT_EQ(step_named(*out, "ui").depends_on, (Deps{"api", "api", "scaffold"}));
  for (const PlanStep& s : out->steps) EXPECT_EQ(s.status, StepStatus::Pending) << s.id;
}

// `api` is a contract step by its acceptance and a code step by its seat. So ui waits for both
// contract and api, in plan order, while api waits for contract but not for itself.
TEST(Normalize, CodeStepsWaitForEveryContractStep) {
  PlanStep contract = make_step("contract", Seat::Architect);
  PlanStep ui = make_step("ui", Seat::FrontendEngineer);
  PlanStep api = make_step("api", Seat::BackendEngineer);
  api.acceptance = AcceptanceSpec::Contract;  // a contract step itself
  // A Review step of the architect does not count as a contract step: ui gets no edge to it.
  PlanStep review = make_step("review", Seat::Architect, StepKind::Review);
  const std::optional<Plan> out = normalized(plan_of({contract, ui, api, review}));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(step_named(*out, "ui").depends_on, (Deps{"contract", "api"}));
  EXPECT_EQ(step_named(*out, "api").depends_on, (Deps{"contract"}));
  EXPECT_TRUE(step_named(*out, "review").depends_on.empty());
  EXPECT_TRUE(step_named(*out, "contract").depends_on.empty());
}

// The edge to backend code is cut for a QA Build step, while its edge to docs stays. A QA Review
// step keeps its edge to api, so the step kind matters as well as the seat.
TEST(Normalize, TestAuthorsDoNotWaitForTheCodeTheyTest) {
  PlanStep api = make_step("api", Seat::BackendEngineer);
  PlanStep docs = make_step("docs", Seat::ProductManager);
  PlanStep tests = make_step("tests", Seat::QaEngineer, StepKind::Build, {"api", "docs"});
  PlanStep qa_review = make_step("qa-review", Seat::QaEngineer, StepKind::Review, {"api"});
  const std::optional<Plan> out = normalized(plan_of({api, docs, tests, qa_review}));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(step_named(*out, "tests").depends_on, (Deps{"docs"}));
  EXPECT_EQ(step_named(*out, "qa-review").depends_on, (Deps{"api"}));
}

struct CycleCase {
  const char* name;
  std::vector<std::pair<std::string, Deps>> steps;  // id, depends_on (review steps of a neutral seat)
  std::vector<Deps> expected;                       // depends_on after, in plan order
  std::vector<std::pair<std::string, std::string>> warnings;  // step, depends_on
};

// The walk starts at the first step in the plan and follows dependencies; an edge that leads back
// to a step still on the current path is dropped. With A first, A goes to B and the edge from B to
// A falls; with B first, it is the edge from A to B. In the diamond, D is reached twice but is not
// on the path the second time, so nothing is dropped.
TEST(Normalize, BreaksCyclesAtTheEdgeBackToTheWalksPath) {
  const std::vector<CycleCase> cases = {
      {"two steps", {{"A", {"B"}}, {"B", {"A"}}}, {{"B"}, {}}, {{"B", "A"}}},
      {"two steps, other order", {{"B", {"A"}}, {"A", {"B"}}}, {{"A"}, {}}, {{"A", "B"}}},
      {"three steps", {{"A", {"B"}}, {"B", {"C"}}, {"C", {"A"}}}, {{"B"}, {"C"}, {}}, {{"C", "A"}}},
      {"dependency listed twice", {{"A", {"B"}}, {"B", {"A", "A"}}}, {{"B"}, {}}, {{"B", "A"}, {"B", "A"}}},
      {"diamond is no cycle", {{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}, {"D", {}}},
       {{"B", "C"}, {"D"}, {"D"}, {}}, {}},
      {"two separate cycles", {{"A", {"B"}}, {"B", {"A"}}, {"C", {"D"}}, {"D", {"C"}}},
       {{"B"}, {}, {"D"}, {}}, {{"B", "A"}, {"D", "C"}}},
      {"cycle reached through a tail", {{"X", {"A"}}, {"A", {"B"}}, {"B", {"A"}}}, {{"A"}, {"B"}, {}}, {{"B", "A"}}},
  };
  for (const CycleCase& c : cases) {
    std::vector<PlanStep> steps;
    for (const auto& [id, deps] : c.steps) steps.push_back(make_step(id, Seat::DevopsEngineer, StepKind::Review, deps));
    WarningCapture capture;
    const std::optional<Plan> out = normalized(plan_of(steps));
    ASSERT_TRUE(out.has_value()) << c.name;
    std::vector<Deps> got;
    for (const PlanStep& s : out->steps) got.push_back(s.depends_on);
    EXPECT_EQ(got, c.expected) << c.name;
    // Has to stop the test on a mismatch, as the loop below indexes both lists with one counter.
    ASSERT_EQ(capture.warnings().size(), c.warnings.size()) << c.name;
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      const testing::Warning& w = capture.warnings()[i];
      EXPECT_EQ(w.target, "tolvar_agent::plan_state");
      EXPECT_EQ(w.message, "plan: dropping cyclic dependency edge to keep the DAG acyclic");
      const state::LogFields fields = {{"step", c.warnings[i].first}, {"depends_on", c.warnings[i].second}};
      EXPECT_EQ(w.fields, fields) << c.name;
    }
  }
}

TEST(Normalize, CycleMadeByTheContractRuleIsBroken) {
  // The architect's contract step waits on the backend; the contract rule then
  // makes the backend wait on the contract.
  PlanStep contract = make_step("contract", Seat::Architect, StepKind::Build, {"api"});
  PlanStep api = make_step("api", Seat::BackendEngineer);
  WarningCapture capture;
  const std::optional<Plan> out = normalized(plan_of({contract, api}));
  ASSERT_TRUE(out.has_value());
  // The walk starts at contract and reaches api, where the added edge back to contract closes the
  // cycle. So the declared dependency stays and the added one goes.
  EXPECT_EQ(step_named(*out, "contract").depends_on, (Deps{"api"}));
  EXPECT_TRUE(step_named(*out, "api").depends_on.empty());
  EXPECT_EQ(capture.warnings().size(), 1u);
}

// A chain far deeper than any call stack: step i depends on step i+1, so the
// walk from the first step goes the whole length before it comes back.
TEST(Normalize, LongChainIsOrderedWithoutRecursion) {
  constexpr std::size_t kSteps = 100000;
  Plan plan;
  plan.steps.reserve(kSteps);
  for (std::size_t i = 0; i < kSteps; ++i) {
    Deps deps;
    if (i + 1 < kSteps) deps.push_back("s" + std::to_string(i + 1));
    plan.steps.push_back(make_step("s" + std::to_string(i), Seat::DevopsEngineer, StepKind::Review, deps));
  }
  plan.steps.back().depends_on.push_back("s0");  // one cycle through the whole chain

  WarningCapture capture;
  std::optional<Plan> out = normalized(std::move(plan));
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->steps.size(), kSteps);
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_EQ(capture.warnings()[0].fields, (state::LogFields{{"step", "s99999"}, {"depends_on", "s0"}}));
  EXPECT_TRUE(out->steps.back().depends_on.empty());

  // The schedule walks the same chain: only the last step is ready and all
  // the others lie downstream of it.
  const std::vector<const PlanStep*> next = next_plan_steps(out->steps);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]->id, "s99999");
  EXPECT_EQ(downstream_step_count(out->steps, "s99999"), kSteps - 1);
  EXPECT_EQ(pending_downstream_step_ids(out->steps, "s99999").size(), kSteps - 1);

  // Blocking starts from a step that is already Blocked, and that step is not counted: 99999
  // others change, with one event for each.
  out->steps.back().status = StepStatus::Blocked;
  std::size_t events = 0;
  // The local `events` does not hide the namespace in `events::EngineEvent`, because a name before
  // `::` is looked up among namespaces and types, not variables.
  const events::EventSink sink([&events](events::EngineEvent) { ++events; });
  EXPECT_EQ(block_downstream_steps(out->steps, sink), kSteps - 1);
  EXPECT_EQ(events, kSteps - 1);
  EXPECT_EQ(out->steps.front().status, StepStatus::Blocked);
}

// Cases are single-step plans, so the id "s" can repeat and no other step affects the result. A
// bare Build step gets a default proof by seat: ContractMatches for backend, BuildClean for
// frontend and security, none for product manager and designer.
TEST(Normalize, SeatEvidenceFloorForBareBuildSteps) {
  struct Case {
    const char* name;
    PlanStep step;
    std::vector<EvidenceContract> expected;
  };
  PlanStep be_build_test = make_step("s", Seat::BackendEngineer);
  // BuildTest acceptance holds the backend floor back, whereas TurnSettled on the frontend step
  // below does not hold back BuildClean.
  be_build_test.acceptance = AcceptanceSpec::BuildTest;
  PlanStep be_source = make_step("s", Seat::BackendEngineer);
  // A declared SourcePresent does not replace the floor: ContractMatches is appended after it. A
  // declared FileExists on the frontend step does replace it.
  be_source.evidence = {SourcePresent{}};
  PlanStep fe_turn = make_step("s", Seat::FrontendEngineer);
  fe_turn.acceptance = AcceptanceSpec::TurnSettled;
  PlanStep fe_declared = make_step("s", Seat::FrontendEngineer);
  fe_declared.evidence = {FileExists{"a"}};
  const std::vector<Case> cases = {
      {"backend bare", make_step("s", Seat::BackendEngineer), {ContractMatches{}}},
      {"backend build-test", be_build_test, {}},
      {"backend with source-present", be_source, {SourcePresent{}, ContractMatches{}}},
      {"frontend turn-settled", fe_turn, {BuildClean{}}},
      {"frontend with a declared file", fe_declared, {FileExists{"a"}}},
      // The tests are written before the code: running them now would fail a step that did its job.
      {"qa author", make_step("s", Seat::QaEngineer), {}},
      {"security", make_step("s", Seat::SecurityEngineer), {BuildClean{}}},
      {"product manager", make_step("s", Seat::ProductManager), {}},
      {"designer", make_step("s", Seat::UiuxDesigner), {}},
      {"frontend review", make_step("s", Seat::FrontendEngineer, StepKind::Review), {}},
  };
  for (const Case& c : cases) {
    const std::optional<Plan> out = normalized(plan_of({c.step}));
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(out->steps[0].evidence, c.expected) << c.name;
  }
}

TEST(Normalize, DocumentFloorsOnlyWithASlug) {
  PlanStep pm = make_step("prd", Seat::ProductManager);
  pm.evidence = {FileExists{"notes.md"}};
  PlanStep arch = make_step("arch", Seat::Architect);
  PlanStep pm_review = make_step("prd-review", Seat::ProductManager, StepKind::Review);

  const std::optional<Plan> with = normalized(plan_of({pm, arch, pm_review}), "todo-app");
  ASSERT_TRUE(with.has_value());
  // The document floor is added behind evidence the step already declares, unlike the frontend
  // floor, which a declared file suppresses.
  EXPECT_EQ(step_named(*with, "prd").evidence,
            (std::vector<EvidenceContract>{FileExists{"notes.md"}, FileContains{"output/todo-app-prd.md", "FR-"}}));
  EXPECT_EQ(step_named(*with, "arch").evidence,
            (std::vector<EvidenceContract>{FileContains{"output/todo-app-architecture.md", "API"}}));
  EXPECT_TRUE(step_named(*with, "prd-review").evidence.empty());

  const std::optional<Plan> without = normalized(plan_of({pm, arch}));
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(step_named(*without, "prd").evidence, (std::vector<EvidenceContract>{FileExists{"notes.md"}}));
  EXPECT_TRUE(step_named(*without, "arch").evidence.empty());
}

TEST(Normalize, DocumentFloorNeverLeavesTheOutputFolder) {
  const std::optional<Plan> out = normalized(plan_of({make_step("prd", Seat::ProductManager)}), "../../etc/x");
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->steps[0].evidence.size(), 1u);
  const auto& contains = std::get<FileContains>(out->steps[0].evidence[0]);
  EXPECT_EQ(contains.path.find(".."), std::string::npos) << contains.path;
  // `rfind` with position 0 tests for a prefix. "output/" is seven characters long, so the next
  // check searches from index 7 and finds any further folder separator the slug brought in.
  EXPECT_EQ(contains.path.rfind("output/", 0), 0u);
  EXPECT_EQ(contains.path.find('/', 7), std::string::npos) << contains.path;
}

// The share of bare steps is counted after the seat floor has run. With four steps, fe already has
// BuildClean and three are bare, so those get it too; with two, one bare step is not enough,
// though counting fe as bare would make it two of two.
TEST(Normalize, FalsifiabilityFloorWhenMostEngineeringStepsAreBare) {
  const std::optional<Plan> most = normalized(plan_of({make_step("fe", Seat::FrontendEngineer),
                                                       make_step("d1", Seat::DevopsEngineer),
                                                       make_step("d2", Seat::DevopsEngineer),
                                                       make_step("d3", Seat::DevopsEngineer)}));
  ASSERT_TRUE(most.has_value());
  for (const PlanStep& s : most->steps) EXPECT_EQ(s.evidence, (std::vector<EvidenceContract>{BuildClean{}})) << s.id;

  const std::optional<Plan> half = normalized(plan_of({make_step("fe", Seat::FrontendEngineer),
                                                       make_step("d1", Seat::DevopsEngineer)}));
  ASSERT_TRUE(half.has_value());
  EXPECT_TRUE(step_named(*half, "d1").evidence.empty());

  // QA's tests are written before the code: the floor never asks them to build.
  const std::optional<Plan> tests_first =
      normalized(plan_of({make_step("fe", Seat::FrontendEngineer), make_step("qa", Seat::QaEngineer)}));
  ASSERT_TRUE(tests_first.has_value());
  EXPECT_EQ(step_named(*tests_first, "fe").evidence, (std::vector<EvidenceContract>{BuildClean{}}));
  EXPECT_TRUE(step_named(*tests_first, "qa").evidence.empty());
}

TEST(Normalize, DropsBlankRisksAndQuestionsWithoutTrimmingTheRest) {
  Plan plan = plan_of({make_step("a", Seat::DevopsEngineer, StepKind::Review)});
  // Blank is judged on the trimmed text, but " word " keeps its spaces, unlike ids and titles.
  plan.risks = {"", "  ", " word "};
  plan.open_questions = {"\t", "why?"};
  const std::optional<Plan> out = normalized(plan);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->risks, (std::vector<std::string>{" word "}));
  EXPECT_EQ(out->open_questions, (std::vector<std::string>{"why?"}));
}

}  // namespace
}  // namespace tolvar::agent::plan
