// Success recipes: the fingerprint of a request, the store on disk, the
// nearest-recipe rule, recall into a "## PRIOR" block and distil of a clean build.

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <optional>
#include <string>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "agent/events/event_sink.hpp"
#include "agent/team/recipe_recall.hpp"
#include "agent/team/recipes.hpp"
#include "core/text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::team {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

using Lines = std::vector<std::string>;

// Builds a fingerprint and prints nothing. The shape is taken as given, so a test that compares it
// with a computed one must list the terms sorted.
Fingerprint print(std::string stack, std::string kind, Lines shape) {
  return Fingerprint{std::move(stack), std::move(kind), std::move(shape)};
}

// The other counters keep their zero defaults. Tests that load lines without stats pass 0 for
// clean_builds, since the default here is 1.
Recipe recipe(Fingerprint fingerprint, Lines skeleton, std::uint32_t clean_builds = 1) {
  Recipe r;
  r.fingerprint = std::move(fingerprint);
  r.plan_skeleton = std::move(skeleton);
  r.stats.clean_builds = clean_builds;
  return r;
}

fs::path store_file(const fs::path& dir) { return dir / "recipes.jsonl"; }

plan::PlanStep step(std::string title, plan::Seat seat, plan::StepKind kind, plan::StepStatus status,
                    std::vector<plan::EvidenceContract> evidence = {}) {
  plan::PlanStep s;
  // The id has to be copied before the title is moved from on the next line; in the other order it
  // could end up empty.
  s.id = title;
  s.title = std::move(title);
  s.seat = seat;
  s.kind = kind;
  s.status = status;
  s.evidence = std::move(evidence);
  return s;
}

// ---- fingerprint -------------------------------------------------------------------

TEST(RecipeFingerprint, StopWordsShortTermsAndDigitOnlyTermsLeaveTheShape) {
  // Four terms remain, lower-cased and sorted. "2024" goes because it is digits only, while "2FA"
  // stays because it also has letters; "please", "build", "new", "app", "with" and "and" go as
  // stop words, "a" already for its length.
  const Fingerprint f =
      compute_fingerprint("node", TaskKind::Greenfield, "Please build a new blog app with auth, 2FA and 2024 posts");
  EXPECT_EQ(f, print("node", "greenfield", {"2fa", "auth", "blog", "posts"}));
}

TEST(RecipeFingerprint, ShapeTermsSplitAtEverythingButLettersAndDigits) {
  // This step lower-cases beyond ASCII and drops the one-letter "x", but keeps order and repeats:
  // "posts" appears twice. Sorting is left to the fingerprint.
  EXPECT_EQ(shape_terms("Über-Shop: 用户登录 v2 posts/posts x"),
            (Lines{"über", "shop", "用户登录", "v2", "posts", "posts"}));
  // A term longer than 40 characters keeps 39 and an ellipsis.
  const std::string long_term(45, 'q');
  EXPECT_EQ(shape_terms(long_term), Lines{std::string(39, 'q') + "…"});
  // Broken bytes split terms like any symbol instead of breaking the text.
  EXPECT_EQ(shape_terms("auth\xff" "blog"), (Lines{"auth", "blog"}));
}

TEST(RecipeFingerprint, MoreThanTwelveTermsKeepTheTwelveThatSortFirst) {
  // Fourteen terms in reverse alphabetical order. Sorting must come before the cut: that drops
  // "yak" and "zeta", whereas cutting first would lose "november" and "mike".
  const Fingerprint f = compute_fingerprint(
      "rust", TaskKind::Bugfix, "zeta yak xray whiskey victor uniform tango sierra romeo quebec papa oscar november mike");
  EXPECT_EQ(f.kind, "bugfix");
  EXPECT_EQ(f.shape, (Lines{"mike", "november", "oscar", "papa", "quebec", "romeo", "sierra", "tango", "uniform",
                            "victor", "whiskey", "xray"}));
}

TEST(RecipeFingerprint, SimilarityWeighsStackKindAndShapeOverlap) {
  struct Case {
    Fingerprint stored;
    Fingerprint query;
    float expected;
  };
  // The parts are 0.45 for the stack, 0.35 for the kind and 0.2 times shared terms over distinct
  // terms. In the first row "blog" is shared out of auth, blog and shop, so the score is 0.8 +
  // 0.2/3, about 0.867. Two empty shapes add nothing: the fourth row stays at 0.45 and does not
  // reach 0.65.
  const Case cases[] = {
      {print("node", "greenfield", {"auth", "blog"}), print("node", "greenfield", {"blog", "shop"}),
       0.45F + 0.35F + 0.2F * 1.0F / 3.0F},
      {print("node", "greenfield", {"auth"}), print("node", "greenfield", {"auth"}), 1.0F},
      {print("go", "bugfix", {"auth"}), print("node", "bugfix", {"shop"}), 0.35F},
      {print("go", "bugfix", {}), print("go", "refactor", {}), 0.45F},
      {print("go", "bugfix", {"auth", "blog"}), print("node", "light", {"auth", "blog"}), 0.2F},
      {print("go", "bugfix", {}), print("node", "light", {}), 0.0F},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(fingerprint_similarity(c.stored, c.query), c.expected);
  // The candidate floor compares against exactly this value: a kind match alone must reach it.
  EXPECT_EQ(fingerprint_similarity(print("go", "bugfix", {}), print("node", "bugfix", {})), 0.35F);
}

// ---- nearest -------------------------------------------------------------------------

TEST(RecipeNearest, KindAloneIsACandidateShapeAloneNever) {
  const Fingerprint query = print("node", "greenfield", {"auth", "blog"});
  // The result is an index into the list that was passed in, so it holds only as long as that list
  // is unchanged.
  EXPECT_EQ(nearest_recipe({recipe(print("go", "greenfield", {}), {"x"})}, query), 0U);
  // A full shape match gives 0.2, below the 0.35 floor, so a recipe of another stack and kind is
  // not offered however alike the words are.
  EXPECT_EQ(nearest_recipe({recipe(print("go", "light", {"auth", "blog"}), {"x"})}, query), std::nullopt);
  EXPECT_EQ(nearest_recipe({}, query), std::nullopt);
}

TEST(RecipeNearest, HighestScoreWinsThenMoreCleanBuildsThenTheEarlierLine) {
  const Fingerprint query = print("node", "greenfield", {"auth"});
  // Fifty clean builds against a score of 0.35. It must still lose to an exact match with one
  // build, as the counter decides between equal scores only.
  const Recipe kind_only = recipe(print("go", "greenfield", {}), {"x"}, 50);
  const Recipe exact_few = recipe(query, {"x"}, 1);
  const Recipe exact_many = recipe(query, {"x"}, 3);
  EXPECT_EQ(nearest_recipe({kind_only, exact_few}, query), 1U);
  // Both score 1.0, so three builds beat one. The swapped call on the next line shows that
  // position has no say here.
  EXPECT_EQ(nearest_recipe({exact_few, exact_many}, query), 1U);
  EXPECT_EQ(nearest_recipe({exact_many, exact_few}, query), 0U);
  // The first and last entries tie on score and on builds, so the earlier one has to stay. A
  // comparison that replaced on equality would return 2.
  EXPECT_EQ(nearest_recipe({exact_few, kind_only, exact_few}, query), 0U);
}

// ---- store ---------------------------------------------------------------------------

TEST(RecipeStore, SanitizeCutsEveryListToItsLimits) {
  // The shape list comes out trimmed, sorted and without the blank or the repeated "blog".
  Recipe r = recipe(print("  node  ", std::string(50, 'k'), {"blog", " auth ", "blog", ""}), {});
  for (int i = 0; i < 20; ++i) r.plan_skeleton.push_back(fmt::format("step {}", i));
  // The blank entry and the second "step 0" must be dropped before the list is cut to 16. The kept
  // lines are then the long one and steps 0 to 14; had the dropped entries used up places, the
  // list would end at an earlier step.
  r.plan_skeleton.insert(r.plan_skeleton.begin(), {"  ", std::string(200, 's'), "step 0"});
  const Recipe clean = sanitize_recipe(r);
  EXPECT_EQ(clean.fingerprint, print("node", std::string(39, 'k') + "…", {"auth", "blog"}));
  ASSERT_EQ(clean.plan_skeleton.size(), 16U);
  // A cut line counts its ellipsis: 159 characters plus the mark make the limit of 160.
  EXPECT_EQ(clean.plan_skeleton[0], std::string(159, 's') + "…");
  EXPECT_EQ(clean.plan_skeleton[1], "step 0");
  EXPECT_EQ(clean.plan_skeleton[15], "step 14");
  EXPECT_EQ(clean.stats, r.stats);
}

TEST(RecipeStore, SaveWritesOneCompactLinePerRecipeWithEveryKey) {
  TempDir dir;
  // Empty lists and zero counters are written out too, in a fixed key order, so the line can be
  // compared as plain text.
  save_recipes(dir.path(), {recipe(print("node", "greenfield", {"auth"}), {"architect · Plan"}, 2)});
  EXPECT_EQ(read_file(store_file(dir.path())),
            "{\"fingerprint\":{\"stack\":\"node\",\"kind\":\"greenfield\",\"shape\":[\"auth\"]},"
            "\"plan_skeleton\":[\"architect · Plan\"],\"key_scaffold\":[],\"patterns\":[],"
            "\"stats\":{\"clean_builds\":2,\"times_reused\":0,\"reuse_wins\":0}}\n");
  // Saving an empty list leaves an empty file in place; it neither deletes the store nor keeps the
  // old lines.
  save_recipes(dir.path(), {});
  EXPECT_EQ(read_file(store_file(dir.path())), "");
  std::vector<fs::path> entries(fs::directory_iterator(dir.path()), fs::directory_iterator());
  EXPECT_EQ(entries.size(), 1U);  // no temporary file left behind
}

TEST(RecipeStore, LoadKeepsGoodLinesAndDropsBrokenOnes) {
  TempDir dir;
  // Each broken line fails for its own reason: blank, no JSON, no skeleton, a skeleton of blanks,
  // no stack, text after the object, a repeated key. The good ones show what is tolerated: CRLF,
  // surrounding spaces, an unknown key, and missing shape or stats.
  write_file(store_file(dir.path()),
             "{\"fingerprint\":{\"stack\":\"node\",\"kind\":\"light\"},\"plan_skeleton\":[\"kept\"]}\r\n"
             "   \n"
             "not json\n"
             "{\"fingerprint\":{\"stack\":\"node\",\"kind\":\"light\"}}\n"
             "{\"fingerprint\":{\"stack\":\"node\",\"kind\":\"light\"},\"plan_skeleton\":[\"  \",\"\"]}\n"
             "{\"fingerprint\":{\"kind\":\"light\"},\"plan_skeleton\":[\"no stack\"]}\n"
             "{\"fingerprint\":{\"stack\":\"go\",\"kind\":\"light\"},\"plan_skeleton\":[\"x\"]} extra\n"
             "{\"fingerprint\":{\"stack\":\"go\",\"kind\":\"light\"},\"plan_skeleton\":[\"x\"],\"plan_skeleton\":[]}\n"
             "  {\"fingerprint\":{\"stack\":\"go\",\"kind\":\"bugfix\",\"shape\":[\"b\",\"a\"]},"
             "\"plan_skeleton\":[\"second\"],\"stats\":{\"reuse_wins\":3},\"other\":1}  \n");
  const std::vector<Recipe> loaded = load_recipes(dir.path());
  ASSERT_EQ(loaded.size(), 2U);
  EXPECT_EQ(loaded[0], recipe(print("node", "light", {}), {"kept"}, 0));
  // The line gives the shape as b, a and loads as a, b, so hand-edited lines are brought into the
  // same form as saved ones.
  Recipe second = recipe(print("go", "bugfix", {"a", "b"}), {"second"}, 0);
  second.stats.reuse_wins = 3;
  EXPECT_EQ(loaded[1], second);
}

TEST(RecipeStore, MissingOrNonUtf8StoresReadAsEmpty) {
  TempDir dir;
  EXPECT_TRUE(load_recipes(dir.path()).empty());
  // The byte 0xFF cannot occur in UTF-8. The line is well formed otherwise, so the encoding alone
  // makes the store read as empty.
  write_file(store_file(dir.path()),
             "{\"fingerprint\":{\"stack\":\"go\",\"kind\":\"light\"},\"plan_skeleton\":[\"x\xff\"]}\n");
  EXPECT_TRUE(load_recipes(dir.path()).empty());
}

TEST(RecipeStore, TheHundredTwentyNinthRecipePushesOutTheFirstWithFewestCleanBuilds) {
  TempDir dir;
  std::vector<Recipe> recipes;
  // Recipe 0 has the most builds, so being the oldest does not cost it its place. The next lines
  // give 7 and 9 the fewest, and of that tie the earlier one goes.
  for (int i = 0; i < 129; ++i)
    recipes.push_back(recipe(print("node", "light", {fmt::format("r{}", i)}), {"x"}, i == 0 ? 5 : 2));
  recipes[7].stats.clean_builds = 1;
  recipes[9].stats.clean_builds = 1;
  save_recipes(dir.path(), recipes);
  const std::vector<Recipe> loaded = load_recipes(dir.path());
  ASSERT_EQ(loaded.size(), 128U);
  recipes.erase(recipes.begin() + 7);
  // The whole list is compared, so the remaining 128 must also keep their order.
  EXPECT_EQ(loaded, recipes);

  // A hand-edited store of 130 lines is trimmed on reading as well.
  std::string text;
  for (int i = 0; i < 130; ++i)
    text += fmt::format("{{\"fingerprint\":{{\"stack\":\"go\",\"kind\":\"light\"}},\"plan_skeleton\":[\"{}\"],"
                        "\"stats\":{{\"clean_builds\":{}}}}}\n",
                        i, i < 2 ? 0 : 1);
  write_file(store_file(dir.path()), text);
  const std::vector<Recipe> trimmed = load_recipes(dir.path());
  ASSERT_EQ(trimmed.size(), 128U);
  EXPECT_EQ(trimmed.front().plan_skeleton, Lines{"2"});
}

TEST(RecipeStore, TheDirectoryComesFromTheOverrideOrTheHome) {
  TempDir dir;
  {
    // The directory name ends in a space and must be used as it is. A value made of blanks alone,
    // tested below, counts as no override.
    const fs::path custom = dir.path() / "my recipes " / "deep";
    ScopedEnv override_dir("TOLVAR_RECIPES_DIR", custom.c_str());
    EXPECT_EQ(recipes_dir(), custom);
    // Asking for the directory also creates it, parents included, so a caller can write without a
    // check of its own.
    EXPECT_TRUE(fs::is_directory(custom));
  }
  ScopedEnv home("HOME", dir.path().c_str());
  ScopedEnv profile("USERPROFILE", nullptr);
  {
    ScopedEnv blank("TOLVAR_RECIPES_DIR", "   ");
    EXPECT_EQ(recipes_dir(), dir.path() / ".tolvar" / "recipes");
    EXPECT_TRUE(fs::is_directory(dir.path() / ".tolvar" / "recipes"));
  }
  ScopedEnv no_override("TOLVAR_RECIPES_DIR", nullptr);
  // Hides the HOME guard above for the rest of the test. With no override and no home there is no
  // place for a store.
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(recipes_dir(), std::nullopt);
  // Having no store directory is an ordinary case for recall: it gives an empty block and no
  // error.
  EXPECT_EQ(recipe_prior_block(print("node", "light", {})), "");
}

// ---- recall --------------------------------------------------------------------------

TEST(RecipeRecall, ThePriorTextShowsThePlanShapeAndTheRecipeCounters) {
  TempDir dir;
  Recipe stored = recipe(print("node", "greenfield", {"auth", "blog"}),
                         {"architect · Design the API", "backend-engineer · Build the API"}, 3);
  // These two lists fill the optional closing lines of the text: scaffold paths are joined with
  // commas, patterns with semicolons.
  stored.key_scaffold = {"src/server.ts", "prisma/"};
  stored.patterns = {"repository pattern", "vitest + msw"};
  stored.stats.times_reused = 3;
  stored.stats.reuse_wins = 2;
  save_recipes(dir.path(), {stored});
  // Stack and kind match and one of two shape words is shared, so the score is 0.45 + 0.35 + 0.1 =
  // 0.9. The clean-pass rate shown is 2 wins out of 3 reuses, 67%.
  const std::optional<std::string> prior = recall_recipe(dir.path(), print("node", "greenfield", {"blog"}));
  ASSERT_TRUE(prior);
  EXPECT_EQ(*prior,
            "## PRIOR — a past CLEAN build of a similar stack/feature (ADAPT if it fits — this is NOT a template)\n"
            "\n"
            "A previous clean delivery on a [node · greenfield] project (3 clean build(s), clean-pass rate 67%) used "
            "this plan shape. Treat it as a hint from a senior teammate: reuse the parts that fit THIS requirement, "
            "drop the parts that don't, and never copy it blindly.\n"
            "\n"
            "Plan shape that worked:\n"
            "1. architect · Design the API\n"
            "2. backend-engineer · Build the API\n"
            "Notable scaffold: src/server.ts, prisma/\n"
            "Patterns that worked: repository pattern; vitest + msw\n");
  // The store counts the recall; the text showed the counters from before it.
  EXPECT_EQ(load_recipes(dir.path()).at(0).stats.times_reused, 4U);
}

TEST(RecipeRecall, TheRatePartRoundsHalfToEvenAndCapsAtAHundred) {
  struct Case {
    std::uint32_t reused;
    std::uint32_t wins;
    std::string part;
  };
  // One win in eight is 12.5% and rounds to the even 12. Five wins in two reuses would be 250% and
  // is capped. With no reuse the part is left out, whatever the wins say, which also avoids a
  // division by zero.
  const Case cases[] = {{0, 0, ""}, {0, 4, ""}, {3, 2, ", clean-pass rate 67%"}, {8, 1, ", clean-pass rate 12%"},
                        {2, 5, ", clean-pass rate 100%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    TempDir dir;
    Recipe stored = recipe(print("go", "bugfix", {}), {"qa-engineer · Fix it"}, 1);
    stored.stats.times_reused = c.reused;
    stored.stats.reuse_wins = c.wins;
    save_recipes(dir.path(), {stored});
    const std::optional<std::string> prior = recall_recipe(dir.path(), print("go", "bugfix", {}));
    ASSERT_TRUE(prior);
    EXPECT_NE(prior->find(fmt::format("(1 clean build(s){}) used", c.part)), std::string::npos) << *prior;
    // With empty lists the two closing lines disappear completely; no label is left without
    // content.
    EXPECT_EQ(prior->find("Notable scaffold"), std::string::npos);
    EXPECT_EQ(prior->find("Patterns that worked"), std::string::npos);
  }
}

TEST(RecipeRecall, NothingIsRecalledWhenOnlyTheShapeMatches) {
  TempDir dir;
  const Recipe stored = recipe(print("go", "bugfix", {"auth", "blog"}), {"x"});
  save_recipes(dir.path(), {stored});
  // Recall normally rewrites the store to count the reuse. Comparing the raw text shows that a
  // miss writes nothing.
  const std::string before = read_file(store_file(dir.path()));
  EXPECT_EQ(recall_recipe(dir.path(), print("node", "greenfield", {"auth", "blog"})), std::nullopt);
  EXPECT_EQ(read_file(store_file(dir.path())), before);
  ScopedEnv override_dir("TOLVAR_RECIPES_DIR", dir.path().c_str());
  EXPECT_EQ(recipe_prior_block(print("node", "greenfield", {"auth", "blog"})), "");
  // Only the kind agrees with the stored go recipe, giving 0.35, which is just enough to be
  // recalled.
  const std::string block = recipe_prior_block(print("node", "bugfix", {}));
  EXPECT_TRUE(block.starts_with("## PRIOR"));
  // The block adds two newlines to the text's own last one, so whatever follows in the prompt is
  // set apart by blank lines.
  EXPECT_TRUE(block.ends_with("1. x\n\n\n"));
}

TEST(RecipeRecall, ThePriorIsCutToFourteenHundredCharacters) {
  TempDir dir;
  Recipe stored = recipe(print("go", "bugfix", {}), {});
  // Each line is 154 characters, under the 160 limit, and its number keeps it from being dropped
  // as a repeat. Sixteen of them make about 2460 characters, well over the cut.
  for (int i = 0; i < 16; ++i) stored.plan_skeleton.push_back(fmt::format("{:03} {}", i, std::string(150, 'x')));
  save_recipes(dir.path(), {stored});
  const std::optional<std::string> prior = recall_recipe(dir.path(), print("go", "bugfix", {}));
  ASSERT_TRUE(prior);
  // The ellipsis is part of the 1400, as with the other cuts of recipe text.
  EXPECT_EQ(text::char_count(*prior), 1400U);
  EXPECT_TRUE(prior->ends_with("…"));
}

TEST(RecipeRecall, ConcurrentRecallsLoseNoCount) {
  TempDir dir;
  save_recipes(dir.path(), {recipe(print("node", "light", {}), {"x"})});
  // Each recall reads the store, raises one counter and writes it back. Unless the whole cycle is
  // guarded, both threads could read the same count and one increase would be lost; two times 500
  // must give exactly 1000.
  const auto worker = [&] {
    for (int i = 0; i < 500; ++i) (void)recall_recipe(dir.path(), print("node", "light", {}));
  };
  std::thread a(worker);
  std::thread b(worker);
  a.join();
  b.join();
  EXPECT_EQ(load_recipes(dir.path()).at(0).stats.times_reused, 1000U);
}

// ---- distil --------------------------------------------------------------------------

TEST(RecipeDistil, TheSameFingerprintTwiceMergesIntoOneRecipe) {
  TempDir dir;
  // Clean builds are passed as 0 because distilling itself counts the build that has just
  // succeeded.
  Recipe first = recipe(print("node", "greenfield", {"blog"}), {"a · one"}, 0);
  first.patterns = {"p1"};
  Recipe second = recipe(print("node", "greenfield", {"blog"}), {"a · one", "b · two"}, 0);
  // The repeated "p1" is not added again, and stored patterns keep their place ahead of new ones:
  // p1, p2.
  second.patterns = {"p2", "p1"};
  second.key_scaffold = {"src/"};
  EXPECT_TRUE(distill_recipe(dir.path(), first));
  EXPECT_TRUE(distill_recipe(dir.path(), second));
  const std::vector<Recipe> stored = load_recipes(dir.path());
  ASSERT_EQ(stored.size(), 1U);
  // The counters are clean builds, reuses and wins. Both calls add a build. The first finds an
  // empty store and credits nobody; the second finds the stored recipe as its nearest and gives it
  // one win.
  EXPECT_EQ(stored[0].stats, (OutcomeStats{2, 0, 1}));
  EXPECT_EQ(stored[0].plan_skeleton, (Lines{"a · one", "b · two"}));
  EXPECT_EQ(stored[0].patterns, (Lines{"p1", "p2"}));
  EXPECT_EQ(stored[0].key_scaffold, Lines{"src/"});
}

TEST(RecipeDistil, ANearbyNewFingerprintIsAppendedAndCreditsTheNearestRecipe) {
  TempDir dir;
  EXPECT_TRUE(distill_recipe(dir.path(), recipe(print("node", "greenfield", {"blog"}), {"x"}, 0)));
  // Shares just the kind with the stored recipe (0.35), so that one gets the win while this one is
  // appended as new. Its own count of 4 is kept; a count of 0 is stored as 1.
  Recipe other = recipe(print("go", "greenfield", {"shop"}), {"y"}, 4);
  EXPECT_TRUE(distill_recipe(dir.path(), other));
  // Shape alone is no candidate: nothing is credited.
  EXPECT_TRUE(distill_recipe(dir.path(), recipe(print("rust", "light", {"blog"}), {"z"}, 0)));
  const std::vector<Recipe> stored = load_recipes(dir.path());
  ASSERT_EQ(stored.size(), 3U);
  EXPECT_EQ(stored[0].stats, (OutcomeStats{1, 0, 1}));
  EXPECT_EQ(stored[1].stats, (OutcomeStats{4, 0, 0}));
  EXPECT_EQ(stored[2].stats, (OutcomeStats{1, 0, 0}));
}

TEST(RecipeDistil, AFullStoredSkeletonKeepsItsLines) {
  TempDir dir;
  // Sixteen lines are the limit for a skeleton. New lines are added after the stored ones and the
  // cut comes last, so nothing old is pushed out.
  Lines full;
  for (int i = 0; i < 16; ++i) full.push_back(fmt::format("old {}", i));
  save_recipes(dir.path(), {recipe(print("go", "bugfix", {}), full)});
  EXPECT_TRUE(distill_recipe(dir.path(), recipe(print("go", "bugfix", {}), {"new line"})));
  EXPECT_EQ(load_recipes(dir.path()).at(0).plan_skeleton, full);
}

TEST(RecipeDistil, ACandidateWithoutPlanSkeletonIsRejectedUntouched) {
  TempDir dir;
  // Blank lines do not count as a skeleton. The check comes before any write, so not even an empty
  // store file appears.
  EXPECT_FALSE(distill_recipe(dir.path(), recipe(print("go", "bugfix", {}), {"  ", ""})));
  EXPECT_FALSE(fs::exists(store_file(dir.path())));
}

TEST(RecipeDistil, SkeletonAndScaffoldComeFromTheDoneSteps) {
  using plan::Seat;
  using plan::StepKind;
  using plan::StepStatus;
  // The steps differ in kind and status. A done review appears in the skeleton but its
  // docs/arch.md is no scaffold; a blocked step counts for neither. Of the evidence, only
  // FileExists gives a path, and it is trimmed.
  const std::vector<plan::PlanStep> steps = {
      step("Design", Seat::Architect, StepKind::Review, StepStatus::Done, {plan::FileExists{"docs/arch.md"}}),
      step("API", Seat::BackendEngineer, StepKind::Build, StepStatus::Done,
           {plan::FileExists{"src/api.ts"}, plan::BuildClean{}, plan::FileExists{" src/db.ts "},
            plan::FileContains{"src/api.ts", "router"}}),
      step("UI", Seat::FrontendEngineer, StepKind::Build, StepStatus::Blocked, {plan::FileExists{"src/ui.tsx"}}),
  };
  EXPECT_EQ(recipe_plan_skeleton(steps), (Lines{"architect · Design", "backend-engineer · API"}));
  EXPECT_EQ(recipe_key_scaffold(steps), (Lines{"src/api.ts", "src/db.ts"}));
  // The review alone gives no skeleton although it is done: at least one done build step is
  // needed. Runs without one are left unrecorded because of this.
  const std::vector<plan::PlanStep> reviews_only = {steps[0]};
  EXPECT_TRUE(recipe_plan_skeleton(reviews_only).empty());
}

// The distil step of a clean build, with a scripted consult.
class CleanRunDistil : public ::testing::Test {
 protected:
  CleanRunDistil() : override_dir_("TOLVAR_RECIPES_DIR", dir_.path().c_str()) {}

  void distil(const std::vector<plan::PlanStep>& steps, std::optional<std::string> reply) {
    // The callback records the input it was asked with and returns the scripted reply. The reply
    // is captured by copy, the fixture's list through this.
    const JsonConsult consult = [&, reply](std::string_view instruction, std::string_view input) {
      asked_.push_back(std::string(input));
      EXPECT_EQ(instruction, kRecipeDistillInstruction);
      return reply;
    };
    distill_clean_run(CleanRun{.stack = "node", .kind = TaskKind::Greenfield, .requirement = "blog with auth",
                               .steps = steps},
                      consult, sink_);
  }

  // The second step has no evidence, so it shows up in the skeleton and adds nothing to the
  // scaffold.
  std::vector<plan::PlanStep> built_steps() const {
    return {step("API", plan::Seat::BackendEngineer, plan::StepKind::Build, plan::StepStatus::Done,
                 {plan::FileExists{"src/api.ts"}}),
            step("Tests", plan::Seat::QaEngineer, plan::StepKind::Build, plan::StepStatus::Done)};
  }

  // The override guard is initialised from dir_.path(), so the directory must be declared before
  // it.
  TempDir dir_;
  ScopedEnv override_dir_;
  Lines asked_;
  Lines notices_;
  // Keeps the text of Log events and ignores other kinds. The lambda holds this, so notices_ is
  // declared before the sink and outlives it.
  events::EventSink sink_{[this](events::EngineEvent event) {
    if (const auto* log = std::get_if<events::Log>(&event)) notices_.push_back(log->text);
  }};
};

TEST_F(CleanRunDistil, AReadableReplyAddsPatternsAndScaffoldAfterTheEvidencePaths) {
  // The paths proven by evidence come first, then the reply's new ones: "src/" is added and
  // "src/api.ts" is skipped as already present. The repeated pattern is trimmed and kept once.
  distil(built_steps(), R"({"patterns":[" repository pattern ","repository pattern"],"key_scaffold":["src/","src/api.ts"]})");
  // The consult gets the skeleton lines only, without numbering and without the requirement text.
  EXPECT_EQ(asked_, Lines{"Plan steps that worked:\nbackend-engineer · API\nqa-engineer · Tests"});
  const std::vector<Recipe> stored = load_recipes(dir_.path());
  ASSERT_EQ(stored.size(), 1U);
  // The shape comes from the requirement "blog with auth": "with" is a stop word and the rest is
  // sorted.
  EXPECT_EQ(stored[0].fingerprint, print("node", "greenfield", {"auth", "blog"}));
  EXPECT_EQ(stored[0].patterns, Lines{"repository pattern"});
  EXPECT_EQ(stored[0].key_scaffold, (Lines{"src/api.ts", "src/"}));
  EXPECT_EQ(stored[0].stats, (OutcomeStats{1, 0, 0}));
  EXPECT_EQ(notices_, Lines{std::string(i18n::t(kRecipeLearnedKey))});
  EXPECT_EQ(i18n::t_in(i18n::Lang::ZhCn, kRecipeLearnedKey),
            "[learned] 交付通过：已把这次干净构建的成功计划形态（可复用配方）记入跨项目记忆库，下次相似任务会作为先验提示。");
}

TEST_F(CleanRunDistil, AFailedOrUnreadableConsultStillRecordsTheRecipe) {
  // A reply that breaks the expected form is dropped whole: with the key given twice, neither "a"
  // nor "b" is used. Code fences are not stripped. The last reply is valid and simply empty.
  const std::optional<std::string> replies[] = {
      std::nullopt,                                  // time-out or fork refused
      R"({"patterns":["a"],"patterns":["b"]})",      // a key given twice
      R"({"patterns":"not a list"})",
      "```json\n{}\n```",
      R"({})",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.value_or("<none>"));
    // Without this the next round would merge into the recipe of the round before, and a failure
    // to record could go unnoticed.
    fs::remove(store_file(dir_.path()));
    notices_.clear();
    distil(built_steps(), reply);
    const std::vector<Recipe> stored = load_recipes(dir_.path());
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_TRUE(stored[0].patterns.empty());
    // The scaffold from the evidence does not depend on the consult, so it survives a lost reply.
    EXPECT_EQ(stored[0].key_scaffold, Lines{"src/api.ts"});
    EXPECT_EQ(notices_.size(), 1U);
  }
}

TEST_F(CleanRunDistil, ThrowingConsultAndArrayReplyAreHandled) {
  // An exception from the consult must end inside distill_clean_run and count as no reply, so the
  // notice still arrives.
  const JsonConsult throwing = [](std::string_view, std::string_view) -> std::optional<std::string> {
    throw std::runtime_error("fork lost");
  };
  const std::vector<plan::PlanStep> steps = built_steps();
  distill_clean_run(CleanRun{.stack = "node", .kind = TaskKind::Greenfield, .requirement = "x", .steps = steps},
                    throwing, sink_);
  EXPECT_EQ(notices_.size(), 1U);
  // An array reply is read by position: patterns first, scaffold second.
  EXPECT_EQ(parse_distill_reply(R"([["p"],["k"]])")->key_scaffold, Lines{"k"});
}

TEST_F(CleanRunDistil, APlanWithoutADoneBuildStepAsksNothingAndRecordsNothing) {
  // The scripted "{}" would be accepted if it were asked for, so the empty lists show that the run
  // stops before the consult. That saves a call whose answer could not be stored.
  distil({step("Review", plan::Seat::QaEngineer, plan::StepKind::Review, plan::StepStatus::Done)}, "{}");
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(notices_.empty());
  EXPECT_FALSE(fs::exists(store_file(dir_.path())));
}

}  // namespace
}  // namespace tolvar::agent::team
