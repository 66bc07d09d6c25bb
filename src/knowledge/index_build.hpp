#pragma once

// The keyword index of one project's knowledge corpus, kept in
// `.tolvar/kb-index/bm25.bin` and trusted only under a matching
// `bm25.sig`: a call over an unchanged corpus decodes the stored index
// instead of walking, chunking and tokenising every document again.

#include <filesystem>
#include <memory>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// An index with its term lookup, ready to rank.
struct SearchIndex {
  Bm25Index index;
  TermLookup lookup;
};

// The index over the Markdown documents under `corpus_roots` (the knowledge
// directory first, then the learned-lesson directories that exist; chunks of
// every root but the first are marked learned). The process keeps the last
// one and hands it out again, not a copy, while the corpus and the stored
// file stay the same: every phase of a run retrieves over it. Never fails.
std::shared_ptr<const SearchIndex> shared_bm25_index(const std::filesystem::path& project_root,
                                                     const std::vector<std::filesystem::path>& corpus_roots);

// A copy of `shared_bm25_index`'s index, for a caller that keeps its own.
Bm25Index build_bm25_index(const std::filesystem::path& project_root,
                           const std::vector<std::filesystem::path>& corpus_roots);

// Makes the next build rebuild (the learned notes changed). Never fails.
void invalidate_bm25_index(const std::filesystem::path& project_root);

}  // namespace tolvar::knowledge
