#pragma once

// The inverted index over a list of chunks.

#include <vector>

#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// Takes the chunks over (their order is kept: a chunk's position is its doc
// id) and adds one posting per distinct token with its docs in ascending
// order, `term_map` sorted by term, `avg_doc_len` and `doc_count`. The order
// of `postings` itself is not fixed; only `term_map` says where each lies.
// Never fails. `build_index_from_chunks` is this same operation.
Bm25Index build_postings(std::vector<Chunk> chunks);

}  // namespace tolvar::knowledge
