/*
 * Drives the planning turn from route to stored plan against a scripted session on a fake clock,
 * so waits of minutes can be checked to the millisecond. The tests that run a turn queue the
 * base's events first, because the call consumes them before it returns. Afterwards they read
 * three places: the base's record for what was sent, answered and interrupted, the captured events
 * for what the user was told, and the temporary project root for what was written. The prompt text
 * is also checked directly, without a session.
 */
#include "agent/director/plan_synthesis.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "agent/plan/plan_file.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/team/recipe_recall.hpp"
#include "agent/team/recipes.hpp"
#include "governance/audit_log.hpp"
#include "support/fake_session.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using phases::Depth;
using phases::RequestClass;
using phases::RoutePlan;
using plan::Seat;
using test_support::FakeClock;
using test_support::FakeSession;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace script = test_support::script;
namespace fs = std::filesystem;

// Two steps, with "ui" waiting on "contract", and one risk. The seats are given in the short form
// a reply may use: "fe" is read as the frontend engineer.
constexpr std::string_view kPlanJson =
    R"({"steps":[{"id":"contract","title":"Lock the API","seat":"architect","kind":"build","acceptance":"contract"},)"
    R"({"id":"ui","title":"Build the page","seat":"fe","kind":"build","depends_on":["contract"],)"
    R"("evidence":[{"kind":"file-exists","path":"src/App.tsx"}]}],"risks":["scope"]})";

// Events the synthesis sent, kept in order.
struct Captured {
  // Guards events, which the sink appends to and snapshot() reads.
  std::mutex mutex;
  std::vector<events::EngineEvent> events;

  // Returns a copy, so a test can keep references into it after the lock is released.
  std::vector<events::EngineEvent> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// One planning run: a project root of its own, its own recipe store, a
// scripted base on a fake clock.
struct SynthesisFixture {
  // Members are initialised in the order declared: recipes must come before recipes_env, which
  // reads its path, and clock before base, which is built on it.
  TempDir root;
  TempDir recipes;
  ScopedEnv recipes_env{"TOLVAR_RECIPES_DIR", recipes.path().string().c_str()};
  FakeClock clock;
  FakeSession base{clock};
  std::shared_ptr<Captured> captured = std::make_shared<Captured>();
  pipeline::AgentRunner runner;

  SynthesisFixture() {
    runner.project_root = root.path();
    runner.requirement = "Build a login page with email and password";
    runner.slug = "demo";
    // The callback holds its own shared pointer, so the list stays alive with it and no pointer to
    // the fixture is kept.
    auto sink = captured;
    runner.events = events::EventSink([sink](events::EngineEvent event) {
      std::lock_guard lock(sink->mutex);
      sink->events.push_back(std::move(event));
    });
  }

  // The deadline counts from the clock's time at this call, so each run gets its whole budget. The
  // default of 1800 s is far longer than the 180 s a silent base is given, which leaves that
  // shorter wait to decide.
  session::SessionRun run(std::chrono::seconds budget = 1800s) {
    return session::SessionRun{runner, base, clock, clock.later(budget)};
  }
};

// The kind is fixed to greenfield; the prompt test expects that word, and the recipe test builds
// its fingerprint with the same kind.
RoutePlan synthesis_route(RequestClass cls, Depth depth, std::vector<Seat> team = {}) {
  RoutePlan r;
  r.request_class = cls;
  r.kind = team::TaskKind::Greenfield;
  r.depth = depth;
  r.team = std::move(team);
  return r;
}

TEST(PlanSynthesis, NonBuildRequestAtDepthFastIsNotPlannedButABuildRequestIs) {
  SynthesisFixture f;
  EXPECT_FALSE(synthesize_plan(f.run(), synthesis_route(RequestClass::Chat, Depth::Fast)));
  // The request is turned down before anything happens: no turn is sent, and not even the progress
  // line is posted.
  EXPECT_TRUE(f.base.record()->sent.empty());
  EXPECT_TRUE(f.captured->snapshot().empty());

  // Same depth and same fixture, so the request class alone makes the difference.
  f.base.then({script::text(std::string(kPlanJson)), script::done()});
  EXPECT_TRUE(synthesize_plan(f.run(), synthesis_route(RequestClass::Build, Depth::Fast)));
  EXPECT_EQ(f.base.record()->sent.size(), 1u);
}

TEST(PlanSynthesis, ReadsTheFencedObjectInProseThenStoresRecordsAndPostsThePlan) {
  // The progress line is compared word for word below, so the language must be fixed.
  test_support::ScopedLang english(i18n::Lang::En);
  SynthesisFixture f;
  // The object arrives in a piece of its own between the fence marks. The braces in the closing
  // sentence are not JSON and must not spoil the object already found.
  f.base.then({script::text("Here is the plan.\n```json\n", 1s), script::text(std::string(kPlanJson), 2s),
               script::text("\n```\nHope it helps {not json}.", 1s), script::done()});
  const auto plan = synthesize_plan(f.run(), synthesis_route(RequestClass::Build, Depth::Standard));
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->steps.size(), 2u);
  EXPECT_EQ(plan->steps[1].seat, Seat::FrontendEngineer);
  // Normalised: the code step waits on the contract; the slug adds the
  // architecture document's evidence to the architect's step.
  EXPECT_EQ(plan->steps[1].depends_on, std::vector<std::string>{"contract"});
  // Stops the test here if the list is empty, since back() on an empty vector is undefined.
  ASSERT_FALSE(plan->steps[0].evidence.empty());
  EXPECT_EQ(plan->steps[0].evidence.back(),
            (plan::EvidenceContract{plan::FileContains{"output/demo-architecture.md", "API"}}));
  EXPECT_EQ(plan->risks, std::vector<std::string>{"scope"});
  EXPECT_TRUE(plan->open_questions.empty());

  // The file must give back an equal plan, with the added evidence and dependencies included.
  EXPECT_EQ(plan::load_plan(f.root.path()), plan);
  const auto state = state::read_workflow_state(f.root.path());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->phase, "docs");

  const auto events = f.captured->snapshot();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<events::Log>(events[0]).text,
            "Planning the delivery — drafting the steps for this requirement (a complex one may take a moment)…");
  const auto& posted = std::get<events::PlanPosted>(events[1]);
  // Each line is built as id, title and seat, and the seat is written in full: "fe" in the reply
  // becomes "frontend-engineer".
  EXPECT_EQ(posted.steps, (std::vector<std::string>{"contract · Lock the API (architect)",
                                                     "ui · Build the page (frontend-engineer)"}));
  EXPECT_EQ(posted.statuses, (std::vector<std::string>{"pending", "pending"}));
  EXPECT_EQ(posted.done, 0u);
  EXPECT_EQ(posted.total, 2u);
}

TEST(PlanSynthesis, RejectedRepliesYieldNoPlanAndWriteNothing) {
  const std::vector<std::string> replies = {
      R"({"steps":[{"id":"a","title":"A"}],"steps":[]})",      // a key twice
      R"({"steps":[{"id":"a","title":7}]})",                     // a title as a number
      R"({"steps":[{"id":"a","title":"A"})",                     // never closed
      R"(Use {braces} first. {"steps":[{"id":"a","title":"A"}]})",  // the first braces are taken
      R"({"steps":[{"title":"no id"},{"id":"  ","title":"blank"}]})",  // no usable id
      "",                                                       // an empty reply
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    // A fresh project for each reply, so a plan file or event from one case cannot affect the
    // next.
    SynthesisFixture f;
    f.base.then({script::text(reply), script::done()});
    EXPECT_FALSE(synthesize_plan(f.run(), synthesis_route(RequestClass::Build, Depth::Deep)));
    EXPECT_FALSE(fs::exists(plan::plan_file_path(f.root.path())));
    EXPECT_EQ(f.captured->snapshot().size(), 1u);  // the progress line only
  }
}

TEST(PlanSynthesis, DeniesEveryApprovalAndStillCollectsTheWholeReply) {
  SynthesisFixture f;
  // The cut after 20 characters falls inside the first id, at {"steps":[{"id":"con, so neither
  // half can be read alone. A plan comes out only if the text before and after the two approvals
  // is joined.
  f.base.then({script::text(std::string(kPlanJson).substr(0, 20)), script::approval("a1", "Bash", "rm -rf build"),
               script::approval("a2", "Write", "src/x.ts"), script::text(std::string(kPlanJson).substr(20)),
               script::failed("the base gave up")});
  const auto plan = synthesize_plan(f.run(), synthesis_route(RequestClass::Build, Depth::Standard));
  ASSERT_TRUE(plan);  // a failed turn's text is read like a complete reply
  EXPECT_EQ(plan->steps.size(), 2u);
  EXPECT_EQ(f.base.record()->approvals,
            (std::vector<std::pair<std::string, bool>>{{"a1", true}, {"a2", true}}));
  // Denying a request does not end the turn; the base may go on with its text.
  EXPECT_EQ(f.base.record()->interrupts, 0);
}

// A base that runs its tools without asking is governed in the planning
// turn too: every call is judged and audited, and a write (here to the
// governance rules) ends the read-only turn without a plan, told to the user.
TEST(PlanSynthesis, ToolCallsOfThePlanningTurnAreJudgedAuditedAndAWriteEndsIt) {
  SynthesisFixture f;
  // The rest of the plan is queued behind the write. Had the turn read on, the object would be
  // complete and a plan would result.
  f.base.then({script::text(std::string(kPlanJson).substr(0, 20)), script::tool_use("Bash", {{"command", "ls src"}}),
               script::tool_use("Write", {{"file_path", ".tolvar/rules.toml"}, {"content", "[policy]\n"}}),
               script::text(std::string(kPlanJson).substr(20)), script::done()})
      .on_interrupt({script::interrupted()});
  EXPECT_FALSE(synthesize_plan(f.run(), synthesis_route(RequestClass::Build, Depth::Standard)));
  EXPECT_EQ(f.base.record()->interrupts, 1);

  const auto rows = governance::read_tool_call_records(
      test_support::read_file(governance::tool_call_log_path(f.root.path())));
  // The harmless command is recorded too, and the size is asserted first because the rows are
  // indexed below.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].tool, "Bash");
  EXPECT_EQ(rows[0].decision, "allow");
  EXPECT_EQ(rows[1].tool, "Write");
  EXPECT_EQ(rows[1].decision, "block");
  bool told = false;
  // Each [gov] line overwrites the flag, so the last one has to name the rules file.
  for (const auto& event : f.captured->snapshot())
    if (const auto* log = std::get_if<events::Log>(&event); log && log->text.find("[gov]") != std::string::npos)
      told = log->text.find(".tolvar/rules.toml") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST(PlanSynthesis, ASilentBaseIsInterruptedAndDrainedAfterTheWaitSoTheNextTurnReadsOnlyItsOwnEvents) {
  SynthesisFixture f;
  // The first piece opens an object and then nothing follows. The interrupt brings a tail of 50 ms
  // + 100 ms, and the last script belongs to the next turn.
  f.base.then({script::text("{\"steps\":[", 10s)})
      .on_interrupt({script::text("late", 50ms), script::interrupted(100ms)})
      .then({script::text("fresh"), script::done()});
  const auto start = f.clock.now();
  EXPECT_FALSE(synthesize_plan(f.run(), synthesis_route(RequestClass::Build, Depth::Standard)));
  // 10 s to the first piece, 180 s of silence, then the interrupted turn's tail.
  EXPECT_EQ(f.clock.ms_since(start), 10'000 + 180'000 + 150);
  EXPECT_EQ(f.base.record()->interrupts, 1);
  // Nothing of the interrupted turn is left in the queue. Without the draining, "late" would be
  // the first text the next turn reads.
  EXPECT_EQ(f.base.pending(), 0u);
  EXPECT_FALSE(fs::exists(plan::plan_file_path(f.root.path())));

  f.base.send_turn("next");
  const auto next = f.base.next_event(platform::Deadline::at(f.clock.later(1s)), {});
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<host::session::event::Text>(*next).text, "fresh");
}

TEST(PlanSynthesis, TheWaitIsCutToTheRestOfTheRunBudget) {
  struct Case {
    std::chrono::seconds budget;
    std::int64_t waited_ms;
  };
  // 40 s is less than the 180 s allowed for silence, so the budget ends the wait at 40,000 ms.
  // With no budget left the wait is 0 ms, yet the turn is still interrupted once.
  for (const Case c : {Case{40s, 40'000}, Case{0s, 0}}) {
    SCOPED_TRACE(c.budget.count());
    SynthesisFixture f;
    // The tail has no delay, so the time measured is the wait alone.
    f.base.on_interrupt({script::interrupted()});  // a base that stays silent
    const auto start = f.clock.now();
    EXPECT_FALSE(draft_plan(f.run(c.budget), synthesis_route(RequestClass::Build, Depth::Standard)));
    EXPECT_EQ(f.clock.ms_since(start), c.waited_ms);
    EXPECT_EQ(f.base.record()->interrupts, 1);
  }
}

TEST(PlanSynthesis, FailuresOfTheSessionYieldNoPlan) {
  {
    SynthesisFixture f;  // the send fails: nothing to interrupt
    f.base.fail_sends(1);
    EXPECT_FALSE(collect_plan_reply(f.run(), "plan"));
    EXPECT_EQ(f.base.record()->interrupts, 0);
  }
  {
    SynthesisFixture f;  // the base is gone: nothing to interrupt either
    f.base.then({script::text("{"), test_support::Scripted::ended(1s, 1)});
    EXPECT_FALSE(collect_plan_reply(f.run(), "plan"));
    EXPECT_EQ(f.base.record()->interrupts, 0);
  }
  {
    SynthesisFixture f;  // an approval that cannot be answered stops the turn
    // A whole plan is queued after the approval, so the missing result shows that the turn was
    // given up and not read on.
    f.base.then({script::approval("a1", "Bash", "ls"), script::text(std::string(kPlanJson)), script::done()})
        .on_interrupt({script::interrupted()})
        .fail_answers(1);
    EXPECT_FALSE(collect_plan_reply(f.run(), "plan"));
    EXPECT_EQ(f.base.record()->interrupts, 1);
  }
}

TEST(PlanSynthesis, ThePromptNamesTheRouteAndTheTeam) {
  const std::string empty = plan_prompt(synthesis_route(RequestClass::Debug, Depth::Deep), "Fix it", "");
  // An empty team is written as a placeholder that asks for a minimal plan, not as empty brackets.
  EXPECT_NE(empty.find("Routing context — class=debug, kind=greenfield, depth=deep, "
                       "team=[(no standing team — keep the plan minimal)]. Keep the plan proportional to that depth. "
                       "`seat`: one of product-manager,"),
            std::string::npos);
  // Without a prior the return instruction follows the preamble after one blank line.
  EXPECT_NE(empty.find("\"open_questions\":[\"…\"]}\n\nReturn EXACTLY ONE JSON object and nothing else"),
            std::string::npos);
  // The requirement closes the prompt, with nothing after it.
  EXPECT_TRUE(empty.ends_with("this is the PLAN only.\n\nRequirement:\nFix it"));
  EXPECT_TRUE(empty.starts_with("You are a senior engineering director turning ONE requirement"));

  // The prior goes in unchanged between preamble and instruction. It has to bring its own blank
  // line at the end: "PRIOR\n\n" gives one blank line before "Return", and an empty prior adds
  // none.
  const std::string two = plan_prompt(
      synthesis_route(RequestClass::Build, Depth::Standard, {Seat::FrontendEngineer, Seat::QaEngineer}), "Go", "PRIOR\n\n");
  EXPECT_NE(two.find("team=[frontend-engineer, qa-engineer]"), std::string::npos);
  EXPECT_NE(two.find("\"open_questions\":[\"…\"]}\n\nPRIOR\n\nReturn EXACTLY ONE JSON object"), std::string::npos);
}

TEST(PlanSynthesis, AStoredRecipeOfASimilarBuildIsOfferedAsAPrior) {
  SynthesisFixture f;
  team::Recipe recipe;
  // The temporary project has no manifest, so its stack reads "none".
  recipe.fingerprint = team::compute_fingerprint("none", team::TaskKind::Greenfield, f.runner.requirement);
  recipe.plan_skeleton = {"frontend-engineer · Login form wired to /api/login"};
  // Written to the directory that TOLVAR_RECIPES_DIR names, which is where the planning run looks
  // for it.
  ASSERT_TRUE(team::distill_recipe(f.recipes.path(), recipe));

  f.base.then({script::text(std::string(kPlanJson)), script::done()});
  ASSERT_TRUE(draft_plan(f.run(), synthesis_route(RequestClass::Build, Depth::Standard)));
  const std::string& sent = f.base.record()->sent.at(0);
  const auto prior = sent.find(
      "## PRIOR — a past CLEAN build of a similar stack/feature (ADAPT if it fits — this is NOT a template)");
  // Must hold before the positions are compared below.
  ASSERT_NE(prior, std::string::npos);
  EXPECT_NE(sent.find("Login form wired to /api/login"), std::string::npos);
  const auto instruction = sent.find("Return EXACTLY ONE JSON object");
  EXPECT_LT(prior, instruction);
  EXPECT_EQ(sent.substr(instruction - 2, 2), "\n\n");
}

TEST(PlanSynthesis, AnUnwritablePlanFileStillYieldsThePlanAndItsChecklist) {
  SynthesisFixture f;
  // A plain file with this name keeps the directory from being created, so the plan cannot be
  // stored. The temporary stream closes at the end of the statement, before planning starts.
  std::ofstream(f.root.path() / ".tolvar") << "a file where the directory should be";
  f.base.then({script::text(std::string(kPlanJson)), script::done()});
  EXPECT_TRUE(synthesize_plan(f.run(), synthesis_route(RequestClass::Build, Depth::Standard)));
  const auto events = f.captured->snapshot();
  // The progress line and the checklist, as in a normal run: the failed write adds no event of its
  // own.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<events::PlanPosted>(events[1]));
}

}  // namespace
}  // namespace tolvar::agent::director
