/*
 * Keeps recipes of clean builds on disk and offers the nearest one as a hint for a similar
 * project. On the way in, distill_candidate builds a recipe from the finished plan steps and an
 * optional consult, and distill_recipe merges it into the store; on the way out, recall_recipe
 * picks a recipe, counts the reuse and renders it. Both store operations hold recipes_lock from
 * load to save, so one cannot overwrite the other's counters. The consult runs before that lock is
 * taken.
 */
#include "agent/team/recipe_recall.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::team {

namespace fs = std::filesystem;

// The key names in the JSON shape must match the fields of DistillReply that distill_candidate
// reads.
const std::string_view kRecipeDistillInstruction =
    "You are wrapping up a CLEAN software build and recording a reusable 'success recipe' for next time. Given the "
    "plan steps that worked, name the reusable PATTERNS this kind of build should lean on "
    "(architecture/testing/data choices \u2014 e.g. \"repository pattern for data access\", \"vitest + msw for API "
    "tests\") and any NOTABLE scaffold files/dirs a teammate should expect. Keep each entry SHORT and reusable "
    "\u2014 no project-specific narration, no todo items. JSON shape: "
    "{\"patterns\":[\"\u2026\"],\"key_scaffold\":[\"src/\u2026\"]}. Empty arrays are fine if nothing is genuinely "
    "reusable.";

const std::string_view kRecipeLearnedKey = "learned.recipe_stored";

namespace {

// ", clean-pass rate N%" once the recipe has been reused; "" before. The
// ratio is capped at 1 and rounded half to even, in float.
std::string rate_part(const OutcomeStats& stats) {
  // Also guards the division below against zero.
  if (stats.times_reused == 0) return "";
  // Wins can outnumber reuses, because distill_recipe counts a win for the nearest recipe without
  // checking that it was recalled: 3 wins in 2 reuses show as 100%. Halves go to the even number,
  // so 5 of 8 (62.5) shows 62% and 3 of 8 (37.5) shows 38%.
  const float ratio =
      std::min(1.0F, static_cast<float>(stats.reuse_wins) / static_cast<float>(stats.times_reused));
  // nearbyint follows the default rounding mode: to nearest, ties to even.
  return fmt::format(", clean-pass rate {}%", static_cast<long>(std::nearbyint(ratio * 100.0F)));
}

std::string prior_text(const Recipe& recipe) {
  std::string out =
      "## PRIOR \u2014 a past CLEAN build of a similar stack/feature (ADAPT if it fits \u2014 this is NOT a "
      "template)\n\n";
  out += fmt::format(
      "A previous clean delivery on a [{} \u00b7 {}] project ({} clean build(s){}) used this plan shape. Treat it "
      "as a hint from a senior teammate: reuse the parts that fit THIS requirement, drop the parts that don't, "
      "and never copy it blindly.\n\n",
      recipe.fingerprint.stack, recipe.fingerprint.kind, recipe.stats.clean_builds, rate_part(recipe.stats));
  out += "Plan shape that worked:\n";
  for (std::size_t i = 0; i < recipe.plan_skeleton.size(); ++i)
    out += fmt::format("{}. {}\n", i + 1, recipe.plan_skeleton[i]);
  if (!recipe.key_scaffold.empty()) out += fmt::format("Notable scaffold: {}\n", fmt::join(recipe.key_scaffold, ", "));
  if (!recipe.patterns.empty()) out += fmt::format("Patterns that worked: {}\n", fmt::join(recipe.patterns, "; "));
  // The cut takes the end of the text, so patterns and scaffold are lost before the plan shape.
  return text::truncate_with_ellipsis(out, kMaxPriorChars);
}

// The merged list: the stored entries first, then the candidate's, cleaned.
std::vector<std::string> merged(const std::vector<std::string>& stored, const std::vector<std::string>& added,
                                std::size_t max_items) {
  std::vector<std::string> all = stored;
  all.insert(all.end(), added.begin(), added.end());
  return clean_text_list(all, max_items, kMaxRecipeLineChars);
}

std::optional<std::string> ask(const JsonConsult& consult, std::string_view input) {
  // An empty consult means no call is made; the caller treats it like a failed one.
  if (!consult) return std::nullopt;
  try {
    return consult(kRecipeDistillInstruction, input);
  } catch (const std::exception&) {
    // The consult is advice; a failed one leaves the recipe as the plan gives it.
    return std::nullopt;
  }
}

}  // namespace

// A malformed reply becomes no value, and distill_candidate then keeps the recipe drawn from the
// plan alone.
std::optional<DistillReply> parse_distill_reply(std::string_view reply) {
  try {
    return json::read_document<DistillReply>(reply);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

std::optional<std::string> recall_recipe(const fs::path& dir, const Fingerprint& query) {
  Recipe recalled;
  {
    // The lock spans load, change and save. It is released before the text is rendered, which
    // needs only the copy.
    const std::lock_guard guard(recipes_lock());
    std::vector<Recipe> recipes = load_recipes(dir);
    const std::optional<std::size_t> nearest = nearest_recipe(recipes, query);
    if (!nearest) return std::nullopt;
    // Copied before the counter moves, so the text shows the record as it stood before this reuse;
    // a recipe recalled for the first time shows no rate.
    recalled = recipes[*nearest];
    bump_counter(recipes[*nearest].stats.times_reused);
    save_recipes(dir, std::move(recipes));
  }
  return prior_text(recalled);
}

// Not a pure query: each call that finds a recipe also stores one more reuse, so building the same
// prompt twice counts twice. The trailing blank line separates the block from what follows it.
std::string recipe_prior_block(const Fingerprint& query) {
  const std::optional<fs::path> dir = recipes_dir();
  if (!dir) return "";
  const std::optional<std::string> prior = recall_recipe(*dir, query);
  return prior ? *prior + "\n\n" : "";
}

bool distill_recipe(const fs::path& dir, const Recipe& candidate) {
  // Cleaning comes first so that matching, merging and storing all work on the same cleaned
  // values.
  Recipe clean = sanitize_recipe(candidate);
  // Without plan lines the store is neither read nor written, and false keeps the caller from
  // announcing a learned recipe.
  if (clean.plan_skeleton.empty()) return false;
  const std::lock_guard guard(recipes_lock());
  std::vector<Recipe> recipes = load_recipes(dir);
  // The win must be counted before the candidate is added, or the candidate could be found as its
  // own nearest recipe. The nearest recipe may differ from the one with an equal fingerprint
  // sought below, so one build can change two records.
  if (const std::optional<std::size_t> nearest = nearest_recipe(recipes, clean.fingerprint))
    bump_counter(recipes[*nearest].stats.reuse_wins);
  const auto same = std::find_if(recipes.begin(), recipes.end(),
                                 [&](const Recipe& stored) { return stored.fingerprint == clean.fingerprint; });
  // An equal fingerprint is merged, not added again, so repeated builds of one kind raise the
  // count of a single recipe.
  if (same != recipes.end()) {
    same->plan_skeleton = merged(same->plan_skeleton, clean.plan_skeleton, kMaxSkeletonLines);
    same->key_scaffold = merged(same->key_scaffold, clean.key_scaffold, kMaxScaffoldEntries);
    same->patterns = merged(same->patterns, clean.patterns, kMaxPatterns);
    bump_counter(same->stats.clean_builds);
  } else {
    // A new recipe stands for at least the build that produced it; a count the candidate already
    // carries is kept.
    if (clean.stats.clean_builds == 0) clean.stats.clean_builds = 1;
    recipes.push_back(std::move(clean));
  }
  save_recipes(dir, std::move(recipes));
  return true;
}

std::vector<std::string> recipe_plan_skeleton(const std::vector<plan::PlanStep>& steps) {
  // At least one finished build step is required. Finished steps of other kinds add lines to the
  // skeleton but cannot yield a recipe by themselves, and the empty result stops the distilling.
  const bool built = std::any_of(steps.begin(), steps.end(), [](const plan::PlanStep& step) {
    return step.status == plan::StepStatus::Done && step.kind == plan::StepKind::Build;
  });
  if (!built) return {};
  std::vector<std::string> lines;
  for (const plan::PlanStep& step : steps)
    if (step.status == plan::StepStatus::Done)
      lines.push_back(fmt::format("{} \u00b7 {}", plan::seat_id(step.seat), step.title));
  return clean_text_list(lines, kMaxSkeletonLines, kMaxRecipeLineChars);
}

// Paths come from the evidence of finished build steps, not from a look at the disk. Only the two
// contracts that name a file contribute; other kinds of evidence are passed over.
std::vector<std::string> recipe_key_scaffold(const std::vector<plan::PlanStep>& steps) {
  std::vector<std::string> paths;
  for (const plan::PlanStep& step : steps) {
    if (step.status != plan::StepStatus::Done || step.kind != plan::StepKind::Build) continue;
    for (const plan::EvidenceContract& contract : step.evidence) {
      if (const auto* exists = std::get_if<plan::FileExists>(&contract)) paths.push_back(exists->path);
      else if (const auto* contains = std::get_if<plan::FileContains>(&contract)) paths.push_back(contains->path);
    }
  }
  return clean_text_list(paths, kMaxScaffoldEntries, kMaxRecipeLineChars);
}

namespace {

// Shared by distill_input and distill_candidate, so that for the same steps both produce exactly
// the same consult text.
std::string skeleton_input(const std::vector<std::string>& skeleton) {
  return fmt::format("Plan steps that worked:\n{}", fmt::join(skeleton, "\n"));
}

}  // namespace

// Gives the consult text without making the call. No value means that distill_candidate would stop
// for the same steps too, since both test the store directory and the skeleton.
std::optional<std::string> distill_input(const std::vector<plan::PlanStep>& steps) {
  if (!recipes_dir()) return std::nullopt;
  const std::vector<std::string> skeleton = recipe_plan_skeleton(steps);
  if (skeleton.empty()) return std::nullopt;
  return skeleton_input(skeleton);
}

std::optional<Recipe> distill_candidate(const CleanRun& run, const JsonConsult& consult) {
  // Tested first so that no consult is spent on a recipe that has nowhere to be stored.
  if (!recipes_dir()) return std::nullopt;
  Recipe candidate;
  candidate.plan_skeleton = recipe_plan_skeleton(run.steps);
  if (candidate.plan_skeleton.empty()) return std::nullopt;
  candidate.fingerprint = compute_fingerprint(run.stack, run.kind, run.requirement);
  candidate.key_scaffold = recipe_key_scaffold(run.steps);
  const std::string input = skeleton_input(candidate.plan_skeleton);
  // The reply only adds to the candidate. Without a consult, or after a failed or malformed
  // answer, the recipe still goes out with its skeleton and the scaffold from the plan, and with
  // no patterns.
  if (const std::optional<std::string> answer = ask(consult, input)) {
    if (const std::optional<DistillReply> reply = parse_distill_reply(*answer)) {
      candidate.patterns = clean_text_list(reply->patterns, kMaxPatterns, kMaxRecipeLineChars);
      // The paths from the plan lead the list, ahead of those the reply suggests.
      candidate.key_scaffold = merged(
          candidate.key_scaffold, clean_text_list(reply->key_scaffold, kMaxScaffoldEntries, kMaxRecipeLineChars),
          kMaxScaffoldEntries);
    }
  }
  return candidate;
}

void keep_clean_recipe(const Recipe& candidate, const events::EventSink& sink) {
  try {
    const std::optional<fs::path> dir = recipes_dir();
    // The event follows the save, so a failed write announces nothing. The emit lies inside the
    // try as well, so a standard exception from the sink also ends here.
    if (dir && distill_recipe(*dir, candidate)) sink.emit(events::Log{std::string(i18n::t(kRecipeLearnedKey))});
  } catch (const std::exception&) {
    // A recipe only guides later plans; losing one costs nothing now.
  }
}

// Runs both halves in one go; a caller can also use them separately, as the candidate carries all
// that keep_clean_recipe needs.
void distill_clean_run(const CleanRun& run, const JsonConsult& consult, const events::EventSink& sink) {
  if (const std::optional<Recipe> candidate = distill_candidate(run, consult)) keep_clean_recipe(*candidate, sink);
}

}  // namespace tolvar::agent::team
