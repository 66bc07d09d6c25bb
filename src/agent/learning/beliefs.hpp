#pragma once

// Recurring lessons folded into beliefs: when several live lessons are about
// the same thing, one belief states the shared pattern as a confirmed rule
// and keeps the evidence key of every lesson it stands for. Beliefs live in
// `beliefs.jsonl` of the learned store; a later fold over the same lessons
// replaces its belief instead of adding another.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

inline constexpr std::size_t kMaxBeliefs = 200;

// The belief that stands for `members` (at least one, in candidate order).
Lesson belief_of(const std::vector<const Lesson*>& members);

// Clusters the project's live curated lessons by shared keywords and writes
// one belief per cluster of two or more. Nothing is read or written when no
// cluster forms. Never fails.
void fold_beliefs(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning
