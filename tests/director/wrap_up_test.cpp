/*
 * Checks what a finished schedule leaves in the learning stores: lessons reconciled, a plan
 * distilled into a recipe, and the predicted size compared with the builds done. A test prepares
 * the stores and the fork replies, calls the code under test through f.run(), then reads the
 * stores, the notices and the prompts each fork was sent. Reply lists are handed out in the order
 * forks are opened, so they must follow the order of the consults. The last test runs the steps
 * together through wrap_up_schedule and checks which of them the outcome and depth allow.
 */
#include "agent/director/wrap_up.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/learning/lessons.hpp"
#include "agent/learning/sizing_calibration.hpp"
#include "agent/team/recipes.hpp"
#include "consult_fixture.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::agent::director {
namespace {

using learning::Lesson;
using plan::Seat;
using plan::StepKind;
using plan::StepStatus;
using test_support::FakeSession;
using test_support::RunFixture;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace script = test_support::script;
namespace fs = std::filesystem;

// noticed() compares whole lines, so these two texts must be changed together with the notices
// they mirror, or the checks that expect a notice to be absent would prove nothing.
constexpr std::string_view kReconciled =
    "[learned] 交付前整理记忆库：让底座对相似旧教训做了 ADD/UPDATE/INVALIDATE 判定，已合并并淘汰过期条目。";
constexpr std::string_view kRecipeStored =
    "[learned] 交付通过：已把这次干净构建的成功计划形态（可复用配方）记入跨项目记忆库，下次相似任务会作为先验提示。";

// A run with its own HOME and recipe store, whose base hands out forks that
// answer every consult turn with the next of `replies` (the last repeating).
struct WrapFixture : RunFixture {
  // The two folders are declared before the variables that point at them, because members are
  // initialised in declaration order and each ScopedEnv reads its folder's path.
  TempDir home;
  TempDir recipes;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  ScopedEnv recipes_env{"TOLVAR_RECIPES_DIR", recipes.path().c_str()};
  // One record for each fork opened, in order. The fork itself is handed to the code under test,
  // so the shared record is what a test reads afterwards.
  std::vector<std::shared_ptr<const FakeSession::Record>> forks;

  // Each fork answers its turns in order with the fork's own reply list.
  void answer_forks(std::vector<std::vector<std::string>> per_fork) {
    live.forks([this, per_fork = std::move(per_fork)]() -> std::unique_ptr<host::session::BaseSession> {
      // Taken before the push_back below, so it is this fork's index, starting at 0.
      const std::size_t n = forks.size();
      auto fork = std::make_unique<FakeSession>(clock);
      // Forks past the last list reuse it: with two lists, forks 0, 1 and 2 get lists 0, 1 and 1.
      // At least one list is needed, since at() throws on an empty outer vector.
      const std::vector<std::string>& replies = per_fork.at(std::min(n, per_fork.size() - 1));
      for (const std::string& reply : replies) fork->then({script::text(reply), script::done()});
      forks.push_back(fork->record());
      return fork;
    });
  }
  bool noticed(std::string_view line) const {
    // Kept in a local so that begin and end come from the same vector.
    const auto lines = notices();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

// Lessons differ only in title and first_seen. The shared domain, fix and keywords make them
// similar enough to be grouped, which the reconcile tests depend on.
Lesson lesson(std::string title, std::string first_seen) {
  Lesson l;
  l.domain = "cache";
  l.title = std::move(title);
  l.fix = "Invalidate on write";
  l.first_seen = std::move(first_seen);
  l.keywords = {"cache", "redis"};
  l.trust = 0.5F;
  l.occurrences = 1;
  return l;
}

void put_lessons(const fs::path& root, const std::vector<Lesson>& lessons) {
  std::string text;
  for (const Lesson& l : lessons) text += learning::lesson_line(l) + "\n";
  test_support::write_file(learning::lesson_store_dir(root) / learning::kQualityFailuresStore, text);
}

// Raw bytes rather than parsed lessons, so a test that expects an untouched store also notices a
// change of format or order.
std::string store_bytes(const fs::path& root) {
  return test_support::read_file(learning::lesson_store_dir(root) / learning::kQualityFailuresStore);
}

// The title is derived from the id, so "api" becomes "Title api". The recipe tests expect that
// text in the skeleton lines, as in "backend-engineer · Title api".
plan::PlanStep wrapped_step(std::string id, Seat seat, StepKind kind, StepStatus status,
                            std::vector<plan::EvidenceContract> evidence = {}) {
  plan::PlanStep s;
  s.id = id;
  s.title = "Title " + id;
  s.seat = seat;
  s.kind = kind;
  s.status = status;
  s.evidence = std::move(evidence);
  return s;
}

// The build step names src/app.ts in two contracts and src/db.ts in one, so the evidence must
// yield two scaffold paths, not three. The review step has no evidence but still adds a skeleton
// line.
std::vector<plan::PlanStep> finished_plan() {
  return {wrapped_step("api", Seat::BackendEngineer, StepKind::Build, StepStatus::Done,
                       {plan::FileExists{"src/app.ts"}, plan::FileContains{"src/app.ts", "express"},
                        plan::FileExists{"src/db.ts"}}),
          wrapped_step("review", Seat::QaEngineer, StepKind::Review, StepStatus::Done)};
}

phases::RoutePlan route(phases::RequestClass request_class, phases::Depth depth) {
  phases::RoutePlan r;
  r.request_class = request_class;
  r.kind = team::TaskKind::Greenfield;
  r.depth = depth;
  return r;
}

TEST(ReconcileMemory, OnlyTheFirstEightGroupsAreSentOnOneFork) {
  WrapFixture f;
  std::vector<Lesson> lessons;
  for (int day = 1; day <= 13; ++day)  // every lesson but the oldest anchors a group: twelve groups
    lessons.push_back(lesson(fmt::format("Lesson {}", day), fmt::format("2025-01-{:02}T00:00:00Z", day)));
  put_lessons(f.root.path(), lessons);
  // One reply for each of the twelve groups, so a ninth prompt would be answered and show up in
  // the count below instead of meeting an exhausted script.
  f.answer_forks({std::vector<std::string>(12, "NOOP")});

  reconcile_memory(f.run());

  ASSERT_EQ(f.forks.size(), 1u);
  const std::vector<std::string>& sent = f.forks[0]->sent;
  ASSERT_EQ(sent.size(), 8u);
  for (const std::string& prompt : sent) {
    EXPECT_TRUE(prompt.starts_with("You are curating a long-lived engineering lesson library so it does not rot."));
    EXPECT_NE(prompt.find("\n\n## New lesson\n[cache] "), std::string::npos);
  }
  EXPECT_NE(sent[0].find("[cache] Lesson 13\n"), std::string::npos) << "the newest lesson goes first";
  EXPECT_TRUE(f.forks[0]->ended);
  // The notice appears although each verdict was NOOP. Having no verdict is what holds it back, as
  // the blank answer in a later test shows.
  EXPECT_TRUE(f.noticed(kReconciled));
}

TEST(ReconcileMemory, TheVerdictsReachTheLessonStore) {
  WrapFixture f;
  put_lessons(f.root.path(), {lesson("Older", "2025-01-01T00:00:00Z"), lesson("Newer", "2025-02-01T00:00:00Z")});
  f.answer_forks({{"UPDATE — the new lesson supersedes it"}});

  reconcile_memory(f.run());

  const std::vector<Lesson> stored = learning::read_project_lessons(f.root.path());
  const auto find = [&](std::string_view title) {
    return std::find_if(stored.begin(), stored.end(), [&](const Lesson& l) { return l.title == title; });
  };
  // UPDATE does not delete the older lesson: it must still be found in the store, now marked
  // invalidated.
  ASSERT_NE(find("Older"), stored.end());
  EXPECT_TRUE(find("Older")->invalidated);
  EXPECT_FALSE(find("Newer")->invalidated);
  EXPECT_TRUE(f.noticed(kReconciled));
}

TEST(ReconcileMemory, NoGroupsOrNoAnswersChangeNothing) {
  {
    WrapFixture f;  // no lessons at all: not even a fork
    f.answer_forks({{"UPDATE"}});
    reconcile_memory(f.run());
    EXPECT_TRUE(f.forks.empty());
    EXPECT_TRUE(f.notices().empty());
  }
  {
    WrapFixture f;  // a blank answer is no verdict
    put_lessons(f.root.path(), {lesson("Older", "2025-01-01T00:00:00Z"), lesson("Newer", "2025-02-01T00:00:00Z")});
    const std::string before = store_bytes(f.root.path());
    f.answer_forks({{" \n "}});
    reconcile_memory(f.run());
    // The blank answer still costs a fork; the store and the notice are what it leaves alone.
    EXPECT_EQ(f.forks.size(), 1u);
    EXPECT_EQ(store_bytes(f.root.path()), before);
    EXPECT_FALSE(f.noticed(kReconciled));
  }
  {
    WrapFixture f;  // a base without forks fails open
    put_lessons(f.root.path(), {lesson("Older", "2025-01-01T00:00:00Z"), lesson("Newer", "2025-02-01T00:00:00Z")});
    const std::string before = store_bytes(f.root.path());
    reconcile_memory(f.run());
    EXPECT_EQ(store_bytes(f.root.path()), before);
    EXPECT_TRUE(f.notices().empty());
  }
}

TEST(SuccessRecipe, StoredWithBoundedListsDeterministicScaffoldFirst) {
  WrapFixture f;
  std::vector<std::string> scaffold{"src/app.ts"};  // repeats a path the evidence already names
  // With src/app.ts this makes 30 paths. The evidence gives src/app.ts and src/db.ts first, so the
  // merged list has 31 distinct paths and is cut to 24, ending at gen/21 if the reply's order is
  // kept.
  for (int i = 0; i < 29; ++i) scaffold.push_back(fmt::format("gen/{}", i));
  // Twenty patterns, of which 12 are kept. The first is 200 characters long and is stored as 159
  // of them plus an ellipsis, 160 in all.
  std::vector<std::string> patterns{std::string(200, 'p')};
  for (int i = 1; i < 20; ++i) patterns.push_back(fmt::format("pattern {}", i));
  const nlohmann::json reply{{"patterns", patterns}, {"key_scaffold", scaffold}};
  // The sentence before the JSON checks that the object is found inside surrounding prose.
  f.answer_forks({{"Here you go: " + reply.dump()}});

  record_success_recipe(f.run(), team::TaskKind::Greenfield, finished_plan());

  ASSERT_EQ(f.forks.size(), 1u);
  EXPECT_EQ(f.forks[0]->sent.size(), 1u);
  EXPECT_TRUE(f.forks[0]->sent[0].ends_with(
      "Plan steps that worked:\nbackend-engineer · Title api\nqa-engineer · Title review"));
  const std::vector<team::Recipe> stored = team::load_recipes(f.recipes.path());
  ASSERT_EQ(stored.size(), 1u);
  const team::Recipe& recipe = stored[0];
  EXPECT_EQ(recipe.plan_skeleton,
            (std::vector<std::string>{"backend-engineer · Title api", "qa-engineer · Title review"}));
  ASSERT_EQ(recipe.key_scaffold.size(), 24u);
  EXPECT_EQ(recipe.key_scaffold[0], "src/app.ts");
  EXPECT_EQ(recipe.key_scaffold[1], "src/db.ts");
  EXPECT_EQ(recipe.key_scaffold[2], "gen/0");
  // The path named by both the evidence and the reply is stored once, at its evidence position.
  EXPECT_EQ(std::count(recipe.key_scaffold.begin(), recipe.key_scaffold.end(), "src/app.ts"), 1);
  ASSERT_EQ(recipe.patterns.size(), 12u);
  EXPECT_EQ(recipe.patterns[0], std::string(159, 'p') + "…");
  // Built with zero statistics; the store counts its first clean build.
  EXPECT_EQ(recipe.stats.times_reused, 0u);
  EXPECT_EQ(recipe.stats.reuse_wins, 0u);
  EXPECT_EQ(recipe.stats.clean_builds, 1u);
  EXPECT_TRUE(f.noticed(kRecipeStored));
}

TEST(SuccessRecipe, AnUnreadableAnswerStillStoresTheEvidenceScaffold) {
  WrapFixture f;
  // Neither list may be used: the repeated key spoils the whole answer, so patterns stay empty and
  // the scaffold comes from the evidence alone.
  f.answer_forks({{R"({"patterns":["a"],"patterns":["b"]})"}});  // a repeated key
  record_success_recipe(f.run(), team::TaskKind::Greenfield, finished_plan());
  const std::vector<team::Recipe> stored = team::load_recipes(f.recipes.path());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].key_scaffold, (std::vector<std::string>{"src/app.ts", "src/db.ts"}));
  EXPECT_TRUE(stored[0].patterns.empty());
  EXPECT_TRUE(f.noticed(kRecipeStored));
}

TEST(SuccessRecipe, NothingIsRecordedWithoutAStoreOrWithoutADoneBuildStep) {
  {
    WrapFixture f;
    // These override the fixture's own values. Being declared after it, they are destroyed before
    // it, so the settings unwind in reverse order.
    ScopedEnv no_dir("TOLVAR_RECIPES_DIR", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    ScopedEnv no_profile("USERPROFILE", nullptr);
    f.answer_forks({{R"({"patterns":["x"]})"}});
    record_success_recipe(f.run(), team::TaskKind::Greenfield, finished_plan());
    EXPECT_TRUE(f.forks.empty());
    EXPECT_TRUE(f.notices().empty());
    EXPECT_TRUE(fs::is_empty(f.recipes.path()));
    // Without a recipe store, nothing is written into the project as a substitute.
    EXPECT_FALSE(fs::exists(f.root.path() / ".tolvar"));
  }
  {
    WrapFixture f;  // only a review step is done: no skeleton, no consult
    f.answer_forks({{R"({"patterns":["x"]})"}});
    record_success_recipe(f.run(), team::TaskKind::Greenfield,
                          {wrapped_step("api", Seat::BackendEngineer, StepKind::Build, StepStatus::Blocked),
                           wrapped_step("review", Seat::QaEngineer, StepKind::Review, StepStatus::Done)});
    EXPECT_TRUE(f.forks.empty());
    EXPECT_TRUE(team::load_recipes(f.recipes.path()).empty());
    EXPECT_TRUE(f.notices().empty());
  }
}

// A consult asked ahead (beside the final gate) on the plan's own skeleton
// is the recipe's answer: no second fork is opened. One asked on other
// steps is not taken, and the recipe asks its own.
TEST(SuccessRecipe, AConsultAskedAheadIsTakenOnlyForTheSamePlan) {
  WrapFixture f;
  // The first list serves the fork asked ahead, the second a fork opened later, so the pattern in
  // a recipe tells which answer it came from.
  f.answer_forks({{R"({"patterns":["asked ahead"]})"}, {R"({"patterns":["asked after"]})"}});
  const std::optional<team::AskedDistill> ahead = ask_recipe_ahead(f.run(), finished_plan());
  ASSERT_TRUE(ahead.has_value());
  ASSERT_EQ(f.forks.size(), 1u);
  ASSERT_EQ(f.forks[0]->sent.size(), 1u);
  EXPECT_TRUE(f.forks[0]->sent[0].ends_with(ahead->input));
  EXPECT_EQ(ahead->input, "Plan steps that worked:\nbackend-engineer · Title api\nqa-engineer · Title review");

  const std::optional<team::Recipe> same =
      success_recipe_candidate(f.run(), team::TaskKind::Greenfield, finished_plan(), ahead);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->patterns, std::vector<std::string>{"asked ahead"});
  EXPECT_EQ(f.forks.size(), 1u) << "the answer asked ahead was asked again";

  std::vector<plan::PlanStep> other = finished_plan();
  // The title is part of the skeleton line, so this one change makes the plan's text differ from
  // ahead->input and the earlier answer no longer fits.
  other[0].title = "Another title";
  const std::optional<team::Recipe> changed =
      success_recipe_candidate(f.run(), team::TaskKind::Greenfield, other, ahead);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->patterns, std::vector<std::string>{"asked after"});
  EXPECT_EQ(f.forks.size(), 2u);
}

TEST(SuccessRecipe, NothingIsAskedAheadWithoutAStoreOrADoneBuildStep) {
  WrapFixture f;
  f.answer_forks({{R"({"patterns":["x"]})"}});
  EXPECT_FALSE(ask_recipe_ahead(f.run(), {wrapped_step("review", Seat::QaEngineer, StepKind::Review,
                                                       StepStatus::Done)}).has_value());
  {
    ScopedEnv no_dir("TOLVAR_RECIPES_DIR", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    ScopedEnv no_profile("USERPROFILE", nullptr);
    EXPECT_FALSE(ask_recipe_ahead(f.run(), finished_plan()).has_value());
  }
  // Checked once at the end, so it covers both refusals above: neither got as far as opening a
  // fork.
  EXPECT_TRUE(f.forks.empty());
}

TEST(SizingCalibration, ObservedTierComesFromTheDoneBuildSteps) {
  struct Case {
    phases::RequestClass request_class;
    phases::Depth depth;
    std::size_t done_builds;
    // Set when more was built than predicted; over is the reverse. Both stay 0 when the tiers
    // agree.
    std::uint32_t under;
    std::uint32_t over;
  };
  // A miss counts once however large it is: Explain predicts 0 and builds 2, yet under is 1. Chat
  // expects no build even at Deep depth, so zero done builds is a match, while Build at Fast depth
  // is matched by one.
  const std::vector<Case> cases{
      {phases::RequestClass::Explain, phases::Depth::Standard, 2, 1, 0},  // predicted 0, built 2
      {phases::RequestClass::Chat, phases::Depth::Deep, 0, 0, 0},
      {phases::RequestClass::Build, phases::Depth::Fast, 1, 0, 0},
      {phases::RequestClass::Debug, phases::Depth::Fast, 3, 1, 0},
      {phases::RequestClass::QuickEdit, phases::Depth::Deep, 1, 0, 1},  // predicted 2, built 1
      {phases::RequestClass::Build, phases::Depth::Standard, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const std::string name(phases::request_class_name(c.request_class));
    SCOPED_TRACE(name);
    WrapFixture f;
    // Neither of these may count as built: one is done but is a review, the other is a build but
    // is blocked. The rows with zero done builds depend on that.
    std::vector<plan::PlanStep> steps{
        wrapped_step("rev", Seat::QaEngineer, StepKind::Review, StepStatus::Done),
        wrapped_step("stuck", Seat::BackendEngineer, StepKind::Build, StepStatus::Blocked)};
    for (std::size_t i = 0; i < c.done_builds; ++i)
      steps.push_back(wrapped_step(fmt::format("b{}", i), Seat::BackendEngineer, StepKind::Build, StepStatus::Done));
    calibrate_schedule_sizing(f.run(), route(c.request_class, c.depth), steps);
    const auto stats = learning::load_sizing_calibration(f.root.path());
    ASSERT_TRUE(stats.has_value());
    ASSERT_EQ(stats->classes.count(name), 1u);
    const learning::ClassSizing& sizing = stats->classes.at(name);
    // Each case has its own fixture and so an empty calibration store, which makes this the first
    // sample.
    EXPECT_EQ(sizing.samples, 1u);
    EXPECT_EQ(sizing.under, c.under);
    EXPECT_EQ(sizing.over, c.over);
  }
}

TEST(WrapUpSchedule, OnlyACleanDeliberateBuildReconcilesAndRecordsARecipe) {
  struct Case {
    const char* name;
    bool clean;
    phases::Depth depth;
    // Whether both the reconcile and the recipe are expected; in these cases they happen together
    // or not at all.
    bool learns;
  };
  const std::vector<Case> cases{{"clean fast", true, phases::Depth::Fast, false},
                                {"not clean", false, phases::Depth::Deep, false},
                                {"clean standard", true, phases::Depth::Standard, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WrapFixture f;
    put_lessons(f.root.path(), {lesson("Older", "2025-01-01T00:00:00Z"), lesson("Newer", "2025-02-01T00:00:00Z")});
    // The first list answers the reconcile and the second the recipe. Swapping the two steps would
    // hand each the other's answer.
    f.answer_forks({{"ADD"}, {R"({"patterns":["repository pattern"]})"}});

    wrap_up_schedule(f.run(), route(phases::RequestClass::Build, c.depth), finished_plan(), c.clean);

    EXPECT_EQ(f.forks.size(), c.learns ? 2u : 0u);
    EXPECT_EQ(f.noticed(kReconciled), c.learns);
    EXPECT_EQ(f.noticed(kRecipeStored), c.learns);
    EXPECT_EQ(team::load_recipes(f.recipes.path()).size(), c.learns ? 1u : 0u);
    if (c.learns) {
      // find returns the end iterator for a missing line, so this comparison alone would pass
      // without a recipe notice; the noticed() checks above cover that.
      const auto lines = f.notices();  // the reconcile comes before the recipe
      EXPECT_LT(std::find(lines.begin(), lines.end(), kReconciled),
                std::find(lines.begin(), lines.end(), kRecipeStored));
    }
    // Sizing is outside the learning condition: the fast run and the run that was not clean each
    // record a sample too.
    const auto stats = learning::load_sizing_calibration(f.root.path());
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->classes.at("build").samples, 1u);
  }
}

}  // namespace
}  // namespace tolvar::agent::director
