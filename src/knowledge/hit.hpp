#pragma once

// A ranked hit of knowledge retrieval: the chunk it points at and its score.
// Only what the prompt builders read so far.

#include <string>

namespace tolvar::knowledge {

struct KnowledgeChunk {
  std::string path;   // relative document path, "/"-separated
  std::string body;
  bool is_learned = false;  // from the learned-lesson directories
};

struct KnowledgeHit {
  KnowledgeChunk chunk;
  double score = 0.0;
};

}  // namespace tolvar::knowledge
