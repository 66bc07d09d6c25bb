/*
 * Keeps an on-disk list of build recipes and finds the one nearest to a request. Loading reads the
 * store line by line, normalises each recipe and caps the list; a caller can then score it against
 * a fingerprint, change entries and hand the whole list back to be written. A save replaces the
 * entire file, so a load, its changes and the save belong under the one process-wide lock, which
 * no function here takes itself. Requirement terms are lower-cased, cut and sorted, so the shapes
 * of stored and fresh fingerprints can be compared.
 */
#include "agent/team/recipes.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>

#include "agent/learning/lessons.hpp"
#include "core/env.hpp"
#include "core/json/writer.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::team {

namespace fs = std::filesystem;

namespace {

// Words that say nothing about what a requirement is about.
constexpr std::array<std::string_view, 28> kRecipeStopWords = {
    "the", "and", "for", "with", "using", "use", "add", "make", "build", "create", "app", "application", "system",
    "page", "please", "that", "this", "into", "from", "new", "a", "an", "of", "to", "in", "on", "it", "is"};

// Below this a stored recipe is no candidate: a matching kind alone reaches it,
// shape overlap alone (at most 0.2) never does.
constexpr float kCandidateFloor = 0.35F;

// Compares exactly, so the term must already be lower-case: "The" would not be found.
bool is_stop_word(std::string_view term) {
  return std::find(kRecipeStopWords.begin(), kRecipeStopWords.end(), term) != kRecipeStopWords.end();
}

// An empty term also gives true. Mixed terms such as "oauth2" give false and so survive as shape
// terms.
bool ascii_digits_only(std::string_view term) {
  return std::all_of(term.begin(), term.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Trims first, so that leading blanks do not use up the character limit.
std::string trimmed_cut(std::string_view text, std::size_t max_chars) {
  return text::truncate_with_ellipsis(text::trim(text), max_chars);
}

// A JsonError ends here as an empty result, so load_recipes loses the one broken line and not the
// rest of the store.
std::optional<Recipe> parse_recipe_line(std::string_view line) {
  try {
    return json::read_document<Recipe>(line);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

}  // namespace

// Wrapping to zero would make the most proven recipe look like the weakest, and cap_recipes would
// drop it first.
void bump_counter(std::uint32_t& counter) noexcept {
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// The static is created on first use, which C++ makes thread-safe. The mutex is not recursive, so
// a thread that holds it must not lock it again, and it does not hold back other processes.
std::mutex& recipes_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<fs::path> recipes_dir() {
  fs::path dir;
  if (const std::optional<std::string> custom = env::get("TOLVAR_RECIPES_DIR");
      custom && !text::trim(*custom).empty()) {
    dir = *custom;
  } else if (const std::optional<fs::path> home = paths::home_dir()) {
    dir = *home / ".tolvar" / "recipes";
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  // Both calls report through `ec` instead of throwing. The path is returned even if the directory
  // could not be made.
  if (!fs::is_directory(dir, ec)) fs::create_directories(dir, ec);
  return dir;
}

// Repeats are judged after trimming and cutting, so two long items that differ only beyond the cut
// become one. Blanks and repeats take no place in the limit: " a ", "", "a", "b" with `max_items`
// 2 gives "a", "b".
std::vector<std::string> clean_text_list(const std::vector<std::string>& items, std::size_t max_items,
                                         std::size_t max_chars) {
  std::vector<std::string> kept;
  for (const std::string& item : items) {
    if (kept.size() >= max_items) break;
    std::string cleaned = trimmed_cut(item, max_chars);
    if (cleaned.empty() || std::find(kept.begin(), kept.end(), cleaned) != kept.end()) continue;
    kept.push_back(std::move(cleaned));
  }
  return kept;
}

Recipe sanitize_recipe(Recipe recipe) {
  Fingerprint& print = recipe.fingerprint;
  print.stack = trimmed_cut(print.stack, kMaxTermChars);
  print.kind = trimmed_cut(print.kind, kMaxTermChars);
  print.shape = clean_text_list(print.shape, kMaxShapeTerms, kMaxTermChars);
  // Fingerprint equality compares shapes element by element, so only a fixed order lets the same
  // set of terms count as identical.
  std::sort(print.shape.begin(), print.shape.end());
  print.shape.erase(std::unique(print.shape.begin(), print.shape.end()), print.shape.end());
  recipe.plan_skeleton = clean_text_list(recipe.plan_skeleton, kMaxSkeletonLines, kMaxRecipeLineChars);
  recipe.key_scaffold = clean_text_list(recipe.key_scaffold, kMaxScaffoldEntries, kMaxRecipeLineChars);
  recipe.patterns = clean_text_list(recipe.patterns, kMaxPatterns, kMaxRecipeLineChars);
  return recipe;
}

// Scans for runs of word characters and filters each run. "Build a Login page with OAuth2" gives
// "login" and "oauth2"; the other words are stop words or too short.
std::vector<std::string> shape_terms(std::string_view text) {
  std::vector<std::string> terms;
  const auto take = [&](std::string_view piece) {
    if (piece.empty()) return;
    std::string term = text::truncate_with_ellipsis(text::to_lower(piece), kMaxTermChars);
    // Length is counted in characters, not bytes, so a single accented letter is dropped like a
    // plain one. The stop-word test relies on the lower-casing above.
    if (text::char_count(term) < 2 || ascii_digits_only(term) || is_stop_word(term)) return;
    terms.push_back(std::move(term));
  };
  // Outside text may be malformed; its broken bytes become U+FFFD, which splits like any symbol.
  const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < valid.size()) {
    // next_code_point moves `pos` past the character, so its first byte is remembered here as the
    // end of the current run.
    const std::size_t at = pos;
    const char32_t c = text::next_code_point(valid, pos);
    if (learning::is_word_character(c)) continue;
    take(std::string_view(valid).substr(start, at - start));
    start = pos;
  }
  // A text ending in a word has no separator to close its last run. After a closing separator the
  // piece is empty and is ignored.
  take(std::string_view(valid).substr(start));
  return terms;
}

Fingerprint compute_fingerprint(std::string_view stack, TaskKind kind, std::string_view requirement) {
  Fingerprint print{std::string(stack), std::string(task_kind_name(kind)), shape_terms(requirement)};
  std::sort(print.shape.begin(), print.shape.end());
  print.shape.erase(std::unique(print.shape.begin(), print.shape.end()), print.shape.end());
  // Cutting after the sort and the removal of repeats makes the result independent of word order:
  // "login dashboard" and "dashboard login" give the same shape.
  if (print.shape.size() > kMaxShapeTerms) print.shape.resize(kMaxShapeTerms);
  return print;
}

// With the same stack and kind, and shapes {api, login} and {chat, login}, one term of three is
// shared: 0.45 + 0.35 + 0.2 / 3, about 0.867. Shapes must be free of repeats, since a repeated
// stored term would be counted twice.
float fingerprint_similarity(const Fingerprint& stored, const Fingerprint& query) {
  const float stack = stored.stack == query.stack ? 0.45F : 0.0F;
  const float kind = stored.kind == query.kind ? 0.35F : 0.0F;
  std::size_t shared = 0;
  for (const std::string& term : stored.shape)
    if (std::find(query.shape.begin(), query.shape.end(), term) != query.shape.end()) ++shared;
  const std::size_t either = stored.shape.size() + query.shape.size() - shared;
  // Two empty shapes have no terms to divide by, so they add nothing.
  const float shape = either == 0 ? 0.0F : 0.2F * static_cast<float>(shared) / static_cast<float>(either);
  return stack + kind + shape;
}

std::optional<std::size_t> nearest_recipe(const std::vector<Recipe>& recipes, const Fingerprint& query) {
  std::optional<std::size_t> best;
  float best_score = 0.0F;
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    const float score = fingerprint_similarity(recipes[i].fingerprint, query);
    // The test is strict, so a score of exactly 0.35F, from a matching kind alone, still
    // qualifies.
    if (score < kCandidateFloor) continue;
    // The test of `best` comes first because the last part dereferences it. On equal scores only
    // strictly more clean builds displace the current best: at 0.8 each, 3 clean builds beat an
    // earlier 2, but another 2 does not.
    const bool better = !best || score > best_score ||
                        (std::fabs(score - best_score) < FLT_EPSILON &&
                         recipes[i].stats.clean_builds > recipes[*best].stats.clean_builds);
    if (better) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

// Erasing in place keeps the order, which nearest_recipe uses to settle full ties. A newly
// appended recipe goes first only if its count is lower than all the others.
void cap_recipes(std::vector<Recipe>& recipes) {
  while (recipes.size() > kMaxRecipes) {
    // min_element keeps the first of equal elements: the earliest goes first.
    const auto weakest = std::min_element(recipes.begin(), recipes.end(), [](const Recipe& a, const Recipe& b) {
      return a.stats.clean_builds < b.stats.clean_builds;
    });
    recipes.erase(weakest);
  }
}

std::vector<Recipe> load_recipes(const fs::path& dir) {
  std::vector<Recipe> recipes;
  const files::RegularFileRead read =
      files::read_regular_file(dir / kRecipesFile, files::LinkPolicy::Follow);
  // Invalid UTF-8 anywhere in the file gives an empty list, unlike a line that fails to parse,
  // which is skipped alone.
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return recipes;
  text::for_each_line(read.bytes, [&](std::string_view line) {
    if (text::trim(line).empty()) return;
    std::optional<Recipe> recipe = parse_recipe_line(line);
    if (!recipe) return;
    Recipe clean = sanitize_recipe(std::move(*recipe));
    // Checked after normalising, because a skeleton made only of blank lines becomes empty there.
    if (!clean.plan_skeleton.empty()) recipes.push_back(std::move(clean));
  });
  cap_recipes(recipes);
  return recipes;
}

// Takes the list by value, so capping does not shorten the caller's own copy.
void save_recipes(const fs::path& dir, std::vector<Recipe> recipes) {
  cap_recipes(recipes);
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string content;
  try {
    // The full text is built before the file is touched, so an exception halfway leaves the store
    // as it was. The newline ends each record for the line-wise load.
    for (const Recipe& recipe : recipes) content += json::write_compact(recipe) + "\n";
  } catch (const std::exception&) {
    // A text the writer refuses would leave a store that cannot be read back.
    return;
  }
  // A failed replace keeps the previous store; recipes never hold up a run.
  (void)learning::atomic_replace(dir / kRecipesFile, content);
}

}  // namespace tolvar::agent::team
