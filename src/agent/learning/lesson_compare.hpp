#pragma once

// How lessons are compared with each other: how much a lesson is worth
// (trust and the votes it collected), the words and character pairs that
// make up what it says, how many keywords two lessons share, and whether two
// lessons give opposite advice on the same subject. Also the one operation
// that retires lessons in the curated stores.

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

// The stores that upkeep may rewrite, in the order they are visited. The
// pitfall store and the beliefs are never rewritten by retirement.
inline constexpr std::array<std::string_view, 4> kCuratedStores{kQualityFailuresStore, kGateRevisionsStore,
                                                                kValidatedDecisionsStore, kTechDebtStore};

// At most this many lessons take part in one pairwise comparison.
inline constexpr std::size_t kMaxComparedLessons = 500;

using IdentitySet = std::set<LessonIdentity>;
using FeatureSet = std::unordered_set<std::string>;

// Failures, revisions and validated patterns: the kinds that can contradict,
// be curated or be folded into beliefs.
bool is_curated_kind(LessonKind kind) noexcept;

// Trust clamped to 0.05..1.0 (0.5 when not a finite number above zero),
// times 0.3 + 0.9 × helpful ÷ votes when the lesson collected votes.
double lesson_strength(const Lesson& lesson);

// The ASCII-lower-cased words of fix, root cause and body (runs of letters
// and digits of at least 3 bytes that do not begin with a CJK character),
// plus every pair of neighbouring CJK characters.
FeatureSet lesson_features(const Lesson& lesson);

// Twice the keywords of `a` (with repetitions) found among those of `b`, plus
// one when the two domains are equal.
std::int64_t keyword_overlap(const Lesson& a, const Lesson& b);

// Same subject (overlap ≥ 4, at least 4 features each), different wording
// (Jaccard ratio of the features ≤ 0.25) and opposite advice (one says
// "enable", the other "disable", and so on).
bool lessons_contradict(const Lesson& a, const FeatureSet& features_a, const Lesson& b,
                        const FeatureSet& features_b);

// Marks every lesson of the curated stores whose identity is in `identities`
// and that is not retired yet as invalidated; a store is rewritten only when
// one of its lessons changed. Returns how many were marked. Never fails.
std::size_t retire_lessons(const std::filesystem::path& root, const IdentitySet& identities);

// The lessons of `lessons` that may contradict each other: curated kinds, not
// invalidated, in order, at most the first 500.
std::vector<Lesson> contradiction_pool(const std::vector<Lesson>& lessons);

// The weaker lesson of every contradicting pair of `pool` (the lower
// strength when the strengths differ by more than 0.001, else the one first
// seen earlier, else the earlier one in the pool). With `is_new` (one flag
// per pool lesson) only pairs that hold a new lesson are compared.
IdentitySet contradiction_losers(const std::vector<Lesson>& pool, const std::vector<bool>* is_new = nullptr);

}  // namespace tolvar::agent::learning
