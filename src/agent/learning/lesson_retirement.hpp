#pragma once

// Right after fresh lessons are appended to a store: the older lessons they
// contradict are retired, so opposite advice never reaches a prompt twice.

#include <filesystem>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

// Compares the fresh lessons (already appended) of a curated kind with the
// project's live curated lessons and marks the weaker lesson of every
// contradicting pair that holds a fresh one as invalidated. Pitfalls and
// beliefs never start a retirement. Never fails.
void retire_contradicted_lessons(const std::filesystem::path& root, const std::vector<Lesson>& fresh);

}  // namespace tolvar::agent::learning
