#pragma once

// One ranked result of knowledge retrieval: its own copy of the indexed
// chunk (so the index can be dropped) and its final score in (0, 1].

#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

struct KnowledgeHit {
  Chunk chunk;
  float score = 0.0F;

  bool operator==(const KnowledgeHit&) const = default;
};

}  // namespace tolvar::knowledge
