/*
 * Walks the ranked hits once for those that fit the seat and, only if none did, a second time for
 * the plain head of the list.
 */
#include "agent/phases/seat_filter.hpp"

#include "knowledge/phase_filter.hpp"

namespace tolvar::agent::phases {
namespace {

bool belongs_to_seat(const knowledge::KnowledgeHit& hit, std::span<const std::string> seat_dirs) {
  if (knowledge::is_learned_chunk(hit.chunk)) return true;
  const std::string& path = hit.chunk.meta.path;
  for (const std::string& dir : seat_dirs) {
    if (path == dir) return true;
    // The slash test keeps out longer sibling names: for `backend`, `backend/api.md` passes and
    // `backend-old/api.md` does not.
    if (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/') return true;
  }
  return false;
}

}  // namespace

std::vector<const knowledge::KnowledgeHit*> seat_experience_hits(std::span<const knowledge::KnowledgeHit> hits,
                                                                 std::span<const std::string> seat_dirs,
                                                                 std::size_t limit) {
  // These pointers refer into `hits`, whose storage must outlive the result.
  std::vector<const knowledge::KnowledgeHit*> kept;
  for (const auto& hit : hits) {
    if (kept.size() >= limit) break;
    if (belongs_to_seat(hit, seat_dirs)) kept.push_back(&hit);
  }
  if (!kept.empty()) return kept;
  for (const auto& hit : hits) {
    if (kept.size() >= limit) break;
    kept.push_back(&hit);
  }
  return kept;
}

}  // namespace tolvar::agent::phases
