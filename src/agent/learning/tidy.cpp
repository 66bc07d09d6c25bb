/*
 * Runs the upkeep of a project's lessons in a fixed order: retire what the verdicts condemn,
 * retire the losers among contradicting lessons, fold beliefs, then export notes. Each stage works
 * on what the previous one left in the store, so the lessons are read again after a retirement.
 * Without a verdict source only the export happens.
 */
#include "agent/learning/tidy.hpp"

#include <vector>

#include "agent/learning/beliefs.hpp"
#include "agent/learning/clusters.hpp"
#include "agent/learning/lesson_compare.hpp"
#include "agent/learning/lesson_notes.hpp"

namespace tolvar::agent::learning {

namespace {

// Each candidate, newest first, is judged against its most similar older
// lessons; UPDATE and INVALIDATE retire the closest one.
IdentitySet condemned_by_verdicts(const std::vector<Lesson>& lessons, const VerdictSource& verdict_for) {
  const std::vector<Lesson> candidates = curation_candidates_newest_first(lessons);
  IdentitySet retired;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    // The growing retired set goes into each lookup, so verdicts on newer candidates can affect
    // what older ones are compared with.
    const std::vector<const Lesson*> similar = related_older_lessons(candidates, j, retired);
    if (similar.empty()) continue;
    std::vector<Lesson> copies;
    copies.reserve(similar.size());
    for (const Lesson* lesson : similar) copies.push_back(*lesson);
    const CurationVerdict verdict = verdict_for(candidates[j], copies);
    // Only the first, closest lesson is retired, even when several were judged together; the
    // candidate itself stays. The empty check above makes front() valid.
    if (verdict == CurationVerdict::Update || verdict == CurationVerdict::Invalidate)
      retired.insert(lesson_identity(*similar.front()));
  }
  return retired;
}

}  // namespace

void tidy_learned_store(const std::filesystem::path& root, const VerdictSource& verdict_for,
                        std::chrono::system_clock::time_point now) {
  std::vector<Lesson> lessons = read_project_lessons(root);
  if (lessons.empty()) return;
  const bool curated = static_cast<bool>(verdict_for);

  if (curated) {
    // The second read happens only when something was retired, so the list in memory keeps
    // matching the store.
    if (retire_lessons(root, condemned_by_verdicts(lessons, verdict_for)) > 0) lessons = read_project_lessons(root);

    const std::vector<Lesson> pool = contradiction_pool(read_project_lessons(root));
    // A contradiction needs two lessons, so a smaller pool is not searched for losers.
    if (pool.size() >= 2 && retire_lessons(root, contradiction_losers(pool)) > 0)
      lessons = read_project_lessons(root);

    fold_beliefs(root);
  }
  export_lesson_notes(root, lessons, curated, now);
}

}  // namespace tolvar::agent::learning
