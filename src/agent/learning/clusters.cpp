/*
 * Pairs each live lesson with the older ones closest to it. Consolidation sorts the candidates
 * once and then looks up the relatives of each position; a lesson without relatives yields no
 * cluster, but it can still appear in the clusters of newer ones. The lookup scans later positions
 * only, so it depends on the newest-first order.
 */
#include "agent/learning/clusters.hpp"

#include <algorithm>

#include "agent/learning/lesson_compare.hpp"

namespace tolvar::agent::learning {

std::vector<Lesson> curation_candidates_newest_first(const std::vector<Lesson>& lessons) {
  std::vector<Lesson> candidates;
  for (const Lesson& lesson : lessons)
    if (lesson.kind != LessonKind::DevError && !lesson.invalidated) candidates.push_back(lesson);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Lesson& a, const Lesson& b) { return a.first_seen > b.first_seen; });
  return candidates;
}

// The position must lie within the candidates. The returned pointers refer to elements of that
// vector, which must outlive them unchanged.
std::vector<const Lesson*> related_older_lessons(const std::vector<Lesson>& candidates, std::size_t position,
                                                 const std::set<LessonIdentity>& excluded) {
  const Lesson& anchor = candidates[position];
  const LessonIdentity own = lesson_identity(anchor);
  std::vector<std::pair<std::int64_t, const Lesson*>> scored;
  for (std::size_t k = position + 1; k < candidates.size(); ++k) {
    const LessonIdentity id = lesson_identity(candidates[k]);
    // Another record with the anchor's own identity counts as the same lesson, not as a related
    // one.
    if (id == own || excluded.contains(id)) continue;
    const std::int64_t overlap = keyword_overlap(anchor, candidates[k]);
    if (overlap >= 1) scored.emplace_back(overlap, &candidates[k]);
  }
  // Equal overlaps keep their newest-first order, so 2, 3, 2 becomes 3, 2, 2 with the newer 2
  // ahead. Sorting before the cut keeps the closest lessons.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const Lesson*> related;
  for (std::size_t i = 0; i < scored.size() && i < kMaxRelatedLessons; ++i) related.push_back(scored[i].second);
  return related;
}

std::vector<LessonCluster> consolidate_lessons(const std::filesystem::path& root) {
  const std::vector<Lesson> candidates = curation_candidates_newest_first(read_project_lessons(root));
  std::vector<LessonCluster> clusters;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    const std::vector<const Lesson*> related = related_older_lessons(candidates, j);
    if (related.empty()) continue;
    LessonCluster cluster{candidates[j], {}};
    // Copied because the pointers refer to the local candidate vector, which ends with this
    // function.
    for (const Lesson* lesson : related) cluster.related.push_back(*lesson);
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}

}  // namespace tolvar::agent::learning
