/*
 * Finds pairs of lessons that cover the same subject but advise opposite things, and marks the
 * weaker ones as invalidated. contradiction_pool picks the candidates, contradiction_losers
 * compares them pairwise by keywords, text features and opposing words, and the identities it
 * returns are in the form retire_lessons takes to update the stores. Comparison works on copies in
 * memory; only retire_lessons writes.
 */
#include "agent/learning/lesson_compare.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

// "add" and "use" in the table below are exactly three bytes long, so a higher minimum would keep
// them out of the feature sets and their pairs would never match.
constexpr std::size_t kMinFeatureBytes = 3;
// One shared keyword plus the same domain scores 2 + 1 = 3 and falls short; two keyword matches
// reach 4 with or without the domain.
constexpr std::int64_t kContradictionOverlap = 4;
constexpr std::size_t kMinFeatures = 4;
constexpr double kStrengthTie = 0.001;

// Advice that points the other way, in the order the pairs are tried.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kOpposingWords{{
    {"add", "remove"},       {"add", "drop"},          {"enable", "disable"},
    {"always", "never"},     {"use", "avoid"},         {"prefer", "avoid"},
    {"allow", "deny"},       {"allow", "block"},       {"include", "exclude"},
    {"show", "hide"},        {"increase", "decrease"}, {"more", "fewer"},
    {"more", "less"},        {"keep", "delete"},       {"create", "delete"},
    {"open", "close"},       {"required", "optional"}, {"sync", "async"},
    {"synchronous", "asynchronous"},
}};

// A decoded character with its half-open byte range, so that words can be cut from the text at
// character boundaries.
struct Character {
  char32_t code_point;
  std::size_t begin;
  std::size_t end;
};

std::vector<Character> characters(std::string_view text) {
  std::vector<Character> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = text::next_code_point(text, pos);
    out.push_back({c, begin, pos});
  }
  return out;
}

bool has_feature(const FeatureSet& features, std::string_view word) { return features.contains(std::string(word)); }

}  // namespace

bool is_curated_kind(LessonKind kind) noexcept {
  return kind == LessonKind::Failure || kind == LessonKind::Revision || kind == LessonKind::ValidatedPattern;
}

// Trust that is zero, negative or not finite counts as 0.5. Votes then scale it between 0.3 and
// 1.2: 3 helpful and 1 harmful give 0.3 + 0.9 × 0.75 = 0.975. Without votes the base stands, which
// also avoids dividing by zero.
double lesson_strength(const Lesson& lesson) {
  const double trust = lesson.trust;
  double base = std::isfinite(trust) && trust > 0.0 ? std::clamp(trust, 0.05, 1.0) : 0.5;
  if (lesson.efficacy) {
    const std::uint64_t sum = std::uint64_t{lesson.efficacy->helpful} + lesson.efficacy->harmful;
    constexpr std::uint64_t kMaxVotes = std::numeric_limits<std::uint32_t>::max();
    const auto votes = static_cast<std::uint32_t>(std::min(sum, kMaxVotes));
    if (votes != 0) base *= 0.3 + 0.9 * static_cast<double>(lesson.efficacy->helpful) / static_cast<double>(votes);
  }
  return base;
}

FeatureSet lesson_features(const Lesson& lesson) {
  std::string joined = lesson.fix + " " + lesson.root_cause + " " + lesson.body;
  if (!text::is_valid_utf8(joined)) joined = text::decode_utf8_lossy(joined);
  const std::string lowered = text::to_lower_ascii(joined);
  const std::string_view view = lowered;
  const std::vector<Character> chars = characters(view);

  FeatureSet features;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_word_character(chars[i].code_point)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < chars.size() && is_word_character(chars[end].code_point)) ++end;
    const std::string_view word = view.substr(chars[i].begin, chars[end - 1].end - chars[i].begin);
    // The length is in bytes. A run that opens with a CJK character is not taken as a word; the
    // loop below covers such text by pairs.
    if (word.size() >= kMinFeatureBytes && !is_cjk(chars[i].code_point)) features.emplace(word);
    i = end;
  }
  // Three CJK characters in a row give two overlapping pairs, which lets text without spaces be
  // compared. Writing k + 1 on the left keeps an empty text from wrapping the bound.
  for (std::size_t k = 0; k + 1 < chars.size(); ++k) {
    if (is_cjk(chars[k].code_point) && is_cjk(chars[k + 1].code_point))
      features.emplace(view.substr(chars[k].begin, chars[k + 1].end - chars[k].begin));
  }
  return features;
}

std::int64_t keyword_overlap(const Lesson& a, const Lesson& b) {
  const std::unordered_set<std::string> theirs(b.keywords.begin(), b.keywords.end());
  std::int64_t shared = 0;
  for (const std::string& keyword : a.keywords)
    if (theirs.contains(keyword)) ++shared;
  return 2 * shared + (a.domain == b.domain ? 1 : 0);
}

// Requires a shared subject, by keywords, but little shared wording, so two lessons that say
// nearly the same thing are not taken for opponents. The opposing words must match whole features:
// "adds" does not count as "add".
bool lessons_contradict(const Lesson& a, const FeatureSet& features_a, const Lesson& b,
                        const FeatureSet& features_b) {
  if (keyword_overlap(a, b) < kContradictionOverlap) return false;
  if (features_a.size() < kMinFeatures || features_b.size() < kMinFeatures) return false;
  const FeatureSet& smaller = features_a.size() <= features_b.size() ? features_a : features_b;
  const FeatureSet& larger = &smaller == &features_a ? features_b : features_a;
  std::size_t shared = 0;
  for (const std::string& feature : smaller)
    if (larger.contains(feature)) ++shared;
  // Shared features are counted once. Sets of 10 and 8 with 3 in common give 15, and 12 ≤ 15
  // passes; with 4 in common they give 14, and 16 > 14 is refused.
  const std::size_t united = features_a.size() + features_b.size() - shared;
  // shared ÷ united ≤ 1/4, in whole numbers so that exactly a quarter counts.
  if (4 * shared > united) return false;
  return std::any_of(kOpposingWords.begin(), kOpposingWords.end(), [&](const auto& pair) {
    return (has_feature(features_a, pair.first) && has_feature(features_b, pair.second)) ||
           (has_feature(features_a, pair.second) && has_feature(features_b, pair.first));
  });
}

// The lessons stay in their stores with the flag set. The result counts lessons newly marked, not
// identities, so one identity found in two stores adds 2, and a lesson already invalidated adds
// nothing.
std::size_t retire_lessons(const fs::path& root, const IdentitySet& identities) {
  if (identities.empty()) return 0;
  std::size_t marked = 0;
  for (std::string_view store : kCuratedStores) {
    std::vector<Lesson> lessons = read_raw_lessons(root, store);
    bool changed = false;
    for (Lesson& lesson : lessons) {
      if (lesson.invalidated || !identities.contains(lesson_identity(lesson))) continue;
      lesson.invalidated = true;
      changed = true;
      ++marked;
    }
    if (changed) write_raw_lessons(root, store, lessons);
  }
  return marked;
}

// Takes the first matches in the order given, so that order decides which lessons are compared
// once the limit is reached. The limit also bounds the pairwise work that follows.
std::vector<Lesson> contradiction_pool(const std::vector<Lesson>& lessons) {
  std::vector<Lesson> pool;
  for (const Lesson& lesson : lessons) {
    if (pool.size() >= kMaxComparedLessons) break;
    if (is_curated_kind(lesson.kind) && !lesson.invalidated) pool.push_back(lesson);
  }
  return pool;
}

// With is_new, a pair is compared only if at least one side is new; positions past its end count
// as old. A null pointer compares every pair.
IdentitySet contradiction_losers(const std::vector<Lesson>& pool, const std::vector<bool>* is_new) {
  std::vector<FeatureSet> features;
  features.reserve(pool.size());
  // Computed once per lesson, since each set may serve in many pairs.
  for (const Lesson& lesson : pool) features.push_back(lesson_features(lesson));
  const auto fresh = [&](std::size_t k) { return is_new == nullptr || (k < is_new->size() && (*is_new)[k]); };

  IdentitySet losers;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    for (std::size_t j = i + 1; j < pool.size(); ++j) {
      if (!fresh(i) && !fresh(j)) continue;
      if (!lessons_contradict(pool[i], features[i], pool[j], features[j])) continue;
      const double strength_i = lesson_strength(pool[i]);
      const double strength_j = lesson_strength(pool[j]);
      // Strengths within 0.001 of each other count as equal, and then the lesson with the smaller
      // first_seen loses; if those match too, the one earlier in the pool does. A lesson that has
      // already lost is still compared and can defeat others.
      std::size_t loser = i;
      if (std::fabs(strength_i - strength_j) > kStrengthTie) loser = strength_i < strength_j ? i : j;
      else if (pool[j].first_seen < pool[i].first_seen) loser = j;
      losers.insert(lesson_identity(pool[loser]));
    }
  }
  return losers;
}

}  // namespace tolvar::agent::learning
