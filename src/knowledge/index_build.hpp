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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// Where the corpus part of an index is kept and what it answers to, so that
// what is built over its chunks (their vectors) can sit beside it, shared as
// widely as the keyword index is.
// How a process came by a part's index: read from the stored file, taken
// from the index built ahead over the same files (then stored), or built
// from the documents.
enum class PartOrigin { Stored, Prebuilt, Built };

struct CorpusPart {
  std::filesystem::path base;     // the folder the stored files are kept below, taken as given
  std::filesystem::path folder;   // the corpus part's own folder, below `base`
  std::string signature;          // the corpus files' signature; empty when none could be taken
  std::uint64_t chunk_count = 0;  // the corpus chunks, which come first in `index.chunks`
  PartOrigin origin = PartOrigin::Built;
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

// A corpus part's index built ahead of time (the program carries one for
// its own corpus): its stored form, with the signature of the files it was
// built from. A corpus part with no stored file whose files have exactly
// this signature takes it, after its form is checked whole, instead of
// building; a form that does not check is passed over, and the part built.
struct PrebuiltCorpusIndex {
  std::string_view signature;
  std::string_view bytes;  // in the form of index_binary.hpp
};

// Makes `prebuilt` the index built ahead for every later build of this
// process (the views must outlive it); an empty one withdraws it. Never fails.
void offer_prebuilt_corpus_index(PrebuiltCorpusIndex prebuilt);

// What a first build over `corpus_root` alone makes of its corpus part: its
// index, in its stored form, and the signature of its files. None when no
// signature can be taken.
struct BuiltCorpusPart {
  std::string signature;
  std::string bytes;
};
std::optional<BuiltCorpusPart> build_corpus_part(const std::filesystem::path& corpus_root);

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
