#pragma once

// The keyword index of one project's knowledge, in two parts merged when it
// is read. The corpus part (the first root: the shipped corpus, staged once
// per install) is indexed once and shared by every project of the user, in
// `~/.tolvar/kb-index/corpus-<folder digest>/index-<signature digest>.bin`
// beside its signature; a corpus inside the project is indexed in the
// project's `.tolvar/kb-index/corpus/` instead. The lesson part (every
// other root: the learned notes) is the project's own small index,
// `.tolvar/kb-index/bm25.bin` trusted only under a matching `bm25.sig`, so
// new notes rebuild only it; a copy is kept for the user under
// `~/.tolvar/kb-lessons/index-<signature digest>.bin` (the newest few sets),
// so another project with the same notes decodes it instead of building. A
// call over unchanged documents decodes the stored parts instead of walking,
// chunking and tokenising every document.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// Where the corpus part of an index is kept and what it answers to, so that
// what is built over its chunks (their vectors) can sit beside it, shared as
// widely as the keyword index is.
struct CorpusPart {
  std::filesystem::path base;     // the folder the stored files are kept below, taken as given
  std::filesystem::path folder;   // the corpus part's own folder, below `base`
  std::string signature;          // the corpus files' signature; empty when none could be taken
  std::uint64_t chunk_count = 0;  // the corpus chunks, which come first in `index.chunks`
};

// An index with its term lookup, ready to rank.
struct SearchIndex {
  Bm25Index index;
  TermLookup lookup;
  CorpusPart corpus;
};

// The index over the Markdown documents under `corpus_roots` (the knowledge
// directory first, then the learned-lesson directories that exist; chunks of
// every root but the first are marked learned, and follow the first root's
// chunks). The process keeps the last one and hands it out again, not a
// copy, while the documents and the stored files stay the same: every phase
// of a run retrieves over it. Never fails.
std::shared_ptr<const SearchIndex> shared_bm25_index(const std::filesystem::path& project_root,
                                                     const std::vector<std::filesystem::path>& corpus_roots);

// The corpus part with the lesson part after it: lesson chunks follow the
// corpus chunks, and postings, term map, lookup and statistics are those of
// one index built over both chunk lists in that order.
SearchIndex merge_indexes(const SearchIndex& corpus, const Bm25Index& lessons);

// A copy of `shared_bm25_index`'s index, for a caller that keeps its own.
Bm25Index build_bm25_index(const std::filesystem::path& project_root,
                           const std::vector<std::filesystem::path>& corpus_roots);

// Forgets every index, merge and file digest this process keeps, so that the
// next call does what the first call of a new process does: for measuring
// that first call. Indexes callers still hold stay whole. Never fails.
void forget_process_indexes();

// Makes the next build take the lesson part afresh (the learned notes
// changed): the notes are digested again from their bytes, so a changed set
// is rebuilt and an unchanged one decoded. The shared corpus part is
// untouched. Never fails.
void invalidate_bm25_index(const std::filesystem::path& project_root);

}  // namespace tolvar::knowledge
