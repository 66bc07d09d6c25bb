/*
 * Finds which pooled lessons are fresh by identity, lets contradiction_losers compare the pairs
 * holding one, and retires the losers, which may be the fresh lessons themselves.
 */
#include "agent/learning/lesson_retirement.hpp"

#include "agent/learning/lesson_compare.hpp"

namespace tolvar::agent::learning {

void retire_contradicted_lessons(const std::filesystem::path& root, const std::vector<Lesson>& fresh) {
  IdentitySet fresh_ids;
  for (const Lesson& lesson : fresh)
    if (is_curated_kind(lesson.kind)) fresh_ids.insert(lesson_identity(lesson));
  if (fresh_ids.empty()) return;

  const std::vector<Lesson> pool = contradiction_pool(read_project_lessons(root));
  if (pool.size() < 2) return;
  std::vector<bool> is_new;
  is_new.reserve(pool.size());
  // Flags run parallel to the pool, one per lesson in the same order.
  for (const Lesson& lesson : pool) is_new.push_back(fresh_ids.contains(lesson_identity(lesson)));

  const IdentitySet losers = contradiction_losers(pool, &is_new);
  if (!losers.empty()) retire_lessons(root, losers);
}

}  // namespace tolvar::agent::learning
