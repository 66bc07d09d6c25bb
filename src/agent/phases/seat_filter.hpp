#pragma once

// Keeps the knowledge hits that belong to a seat's discipline (or to what the
// team has learned) before they go into the seat's experience block.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "knowledge/hit.hpp"

namespace tolvar::agent::phases {

// At most `limit` hits in rank order: learned chunks, lesson files and hits
// under the seat's subdirectories; the first `limit` hits when none qualifies.
std::vector<const knowledge::KnowledgeHit*> seat_experience_hits(std::span<const knowledge::KnowledgeHit> hits,
                                                                 std::span<const std::string> seat_dirs,
                                                                 std::size_t limit);

}  // namespace tolvar::agent::phases
