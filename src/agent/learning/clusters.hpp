#pragma once

// The material of the curation turns: each live lesson (newest first) with
// the older lessons that share a keyword or its domain, the closest first.

#include <filesystem>
#include <set>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

inline constexpr std::size_t kMaxRelatedLessons = 10;

struct LessonCluster {
  Lesson anchor;
  std::vector<Lesson> related;  // 1 to 10 older lessons, in falling keyword overlap with the anchor
};

// Candidates (not pitfalls, not invalidated) sorted newest first, stably.
std::vector<Lesson> curation_candidates_newest_first(const std::vector<Lesson>& lessons);

// The older lessons of `candidates` (positions after `position`) that relate
// to the one at `position`: a different identity, none of `excluded`, a
// keyword overlap of at least 1; sorted by overlap, highest first (stable),
// at most 10.
std::vector<const Lesson*> related_older_lessons(const std::vector<Lesson>& candidates, std::size_t position,
                                                 const std::set<LessonIdentity>& excluded = {});

// Clusters of the project's live lessons, newest anchors first. Writes nothing.
std::vector<LessonCluster> consolidate_lessons(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning
