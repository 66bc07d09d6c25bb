#pragma once

// Success recipes: the per-user memory of plan shapes that delivered clean.
// One store, `recipes.jsonl`, shared by every project; each line is a recipe
// keyed by a fingerprint of the stack, the routing kind and the shape terms
// of the requirement. Recipes are advice only: nothing here fails towards a
// caller, and a missing or broken store simply holds fewer recipes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "agent/team/task_kind.hpp"
#include "core/json/codec.hpp"

namespace tolvar::agent::team {

inline constexpr std::string_view kRecipesFile = "recipes.jsonl";
inline constexpr std::size_t kMaxRecipes = 128;
inline constexpr std::size_t kMaxShapeTerms = 12;
inline constexpr std::size_t kMaxTermChars = 40;
inline constexpr std::size_t kMaxSkeletonLines = 16;
inline constexpr std::size_t kMaxScaffoldEntries = 24;
inline constexpr std::size_t kMaxPatterns = 12;
inline constexpr std::size_t kMaxRecipeLineChars = 160;

// What a recipe is found by.
struct Fingerprint {
  std::string stack;               // "node", "rust", "python", "go", "deno" or "none"
  std::string kind;                // the routing kind's wire name ("greenfield", …)
  std::vector<std::string> shape;  // distinct lower-case requirement terms, sorted

  bool operator==(const Fingerprint&) const = default;

  static constexpr std::string_view json_name = "Fingerprint";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("stack", &Fingerprint::stack, json::kRequired),
                           field("kind", &Fingerprint::kind, json::kRequired), field("shape", &Fingerprint::shape));
  }
};

// How a recipe has fared; every counter saturates at its maximum.
struct OutcomeStats {
  std::uint32_t clean_builds = 0;  // clean builds that recorded or confirmed it
  std::uint32_t times_reused = 0;  // recalls into a plan synthesis
  std::uint32_t reuse_wins = 0;    // clean builds that ended with it nearest

  bool operator==(const OutcomeStats&) const = default;

  static constexpr std::string_view json_name = "OutcomeStats";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("clean_builds", &OutcomeStats::clean_builds),
                           field("times_reused", &OutcomeStats::times_reused),
                           field("reuse_wins", &OutcomeStats::reuse_wins));
  }
};

struct Recipe {
  Fingerprint fingerprint;
  std::vector<std::string> plan_skeleton;  // "<seat> · <step title>" per finished step
  std::vector<std::string> key_scaffold;   // files and directories to expect
  std::vector<std::string> patterns;       // reusable architecture/testing/data choices
  OutcomeStats stats;

  bool operator==(const Recipe&) const = default;

  static constexpr std::string_view json_name = "Recipe";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("fingerprint", &Recipe::fingerprint, json::kRequired),
                           field("plan_skeleton", &Recipe::plan_skeleton, json::kRequired),
                           field("key_scaffold", &Recipe::key_scaffold), field("patterns", &Recipe::patterns),
                           field("stats", &Recipe::stats));
  }
};

// Adds one, stopping at the largest value instead of wrapping.
void bump_counter(std::uint32_t& counter) noexcept;

// Held across every load-modify-save of the store in this process.
std::mutex& recipes_lock();

// The store directory: `TOLVAR_RECIPES_DIR` when set, valid UTF-8 and not
// blank (used as given), else `.tolvar/recipes` under the home directory;
// nothing without either. The directory is created when missing (a failure
// to create is ignored).
std::optional<std::filesystem::path> recipes_dir();

// The normalised recipes of the store in `dir`, at most 128; lines that do
// not hold a recipe with a plan skeleton are passed over. Never fails.
std::vector<Recipe> load_recipes(const std::filesystem::path& dir);

// Caps `recipes` to 128 and replaces the store in `dir` atomically, one
// compact line per recipe. Errors are ignored: the old store then stays.
void save_recipes(const std::filesystem::path& dir, std::vector<Recipe> recipes);

// Trims every item, cuts it to `max_chars` characters (ending in "…" when
// cut), drops empty items and repeats, and stops after `max_items`.
std::vector<std::string> clean_text_list(const std::vector<std::string>& items, std::size_t max_items,
                                         std::size_t max_chars);

// The recipe with every text and list within its limits (the shape sorted
// and free of repeats); the counters are kept.
Recipe sanitize_recipe(Recipe recipe);

// The shape terms of `text` in text order, repeats included: runs of letters
// and digits, lower-cased, cut to 40 characters, without one-character
// terms, digit-only terms and stop words.
std::vector<std::string> shape_terms(std::string_view text);

// The fingerprint of a request: `stack` is the project's stack word (as the
// adoption's stack detection names it), `kind` the routing kind, and the
// shape the alphabetically first twelve distinct terms of `requirement`.
Fingerprint compute_fingerprint(std::string_view stack, TaskKind kind, std::string_view requirement);

// 0.45 for the same stack, plus 0.35 for the same kind, plus 0.2 times the
// shared share of the two shapes (Jaccard); computed in float.
float fingerprint_similarity(const Fingerprint& stored, const Fingerprint& query);

// The position of the best recipe scoring at least 0.35 against `query`;
// near-equal scores go to more clean builds, full ties to the earlier one.
std::optional<std::size_t> nearest_recipe(const std::vector<Recipe>& recipes, const Fingerprint& query);

// Drops the recipes with the fewest clean builds (the earliest among equals)
// until at most 128 remain, keeping the order of the rest.
void cap_recipes(std::vector<Recipe>& recipes);

}  // namespace tolvar::agent::team
