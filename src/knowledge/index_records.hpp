#pragma once

// The records of a keyword index: chunks of documents with their terms, and
// the inverted index over those terms. The same records serve the knowledge
// corpus (`.tolvar/kb-index/bm25.bin`) and an adopted project's sources
// (`.tolvar/project-source-index/source.bin`). Their stored forms are written
// and read by index_binary.hpp (the corpus) and index_file.hpp (the sources).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvar::knowledge {

// Where a chunk comes from and how it is labelled.
struct ChunkMeta {
  std::string path;     // relative to the corpus root, "/"-separated
  std::string title;    // the document's title
  std::string section;  // the level-2 heading it lies under
  std::vector<std::string> tags;
  std::string domain;  // first directory of `path`, empty when none
  std::optional<std::string> difficulty;
  bool is_learned = false;  // found under a learned-lesson root

  bool operator==(const ChunkMeta&) const = default;
};

// One indexed piece of a document or source file.
struct Chunk {
  ChunkMeta meta;
  std::string body;                 // trimmed at both ends
  // The word tokens, then the CJK trigrams. The knowledge corpus' index
  // empties them once its postings are built (`bigram_len` keeps the length).
  std::vector<std::string> tokens;
  // How many leading `tokens` are word tokens: the chunk's length for
  // ranking. 0 means the whole list counts.
  std::uint64_t bigram_len = 0;
  std::optional<std::uint32_t> quality_score;

  bool operator==(const Chunk&) const = default;
};

// One chunk holding a term, and how often the term occurs in its tokens.
struct DocFreq {
  std::uint32_t doc = 0;  // position in `Bm25Index::chunks`
  std::uint32_t tf = 0;

  bool operator==(const DocFreq&) const = default;
};

// The occurrences of one term, sorted by doc, each doc at most once.
struct Posting {
  std::string term;
  std::vector<DocFreq> docs;

  bool operator==(const Posting&) const = default;
};

// A term and where its posting lies in `Bm25Index::postings`.
struct TermSlot {
  std::string term;
  std::uint32_t position = 0;

  bool operator==(const TermSlot&) const = default;
};

// The postings of a stored index, kept as the stored bytes and decoded one
// term at a time when a query first asks for it (index_binary.hpp).
class StoredPostings;

struct Bm25Index {
  std::vector<Chunk> chunks;  // a chunk's position is its doc id
  std::vector<Posting> postings;
  std::vector<TermSlot> term_map;  // sorted by term, byte by byte
  double avg_doc_len = 0.0;
  std::uint64_t doc_count = 0;
  // Set when the index was read from its stored form: the postings of every
  // term not in `term_map` are read from it as they are asked for. A term in
  // `term_map` (one added by a merge) is answered from `postings`.
  std::shared_ptr<const StoredPostings> stored;

  // Equal chunks, statistics and postings term by term, wherever each
  // posting is kept.
  bool operator==(const Bm25Index& other) const;
};

// Term -> posting position in `Bm25Index::postings`.
using PostingLookup = std::unordered_map<std::string, std::uint32_t>;

// The posting of `term` in `index`: through `lookup` (the lookup of its term
// map), else from its stored postings; none when the term is unknown.
const Posting* find_posting(const Bm25Index& index, const PostingLookup& lookup, std::string_view term);

// Every term of `index` with its posting, sorted by term, whether kept in
// memory or stored; a term in the term map twice counts as its later entry.
std::vector<std::pair<std::string_view, const Posting*>> all_postings(const Bm25Index& index);

// `index` with every posting in memory, and no stored part.
Bm25Index with_all_postings(const Bm25Index& index);

// A chunk's length for ranking: `bigram_len`, or the number of its tokens
// when that is 0.
std::uint64_t document_length(const Chunk& chunk) noexcept;

// The index over `chunks`, kept in the order given: postings and `term_map`
// from their tokens, `avg_doc_len` and `doc_count`. Never fails.
Bm25Index build_index_from_chunks(std::vector<Chunk> chunks);

// 32 lower-case hexadecimal characters naming the chunk list by the paths and
// sections of its chunks: the first 16 bytes of the SHA-256 over the chunk
// count (u64, big-endian) and, per chunk, its path and its section each
// followed by one zero byte. Throws `Error` only when no SHA-256 is at hand.
std::string corpus_signature(const std::vector<Chunk>& chunks);

// The first 8 bytes of the SHA-256 of `body`, read big-endian. Throws `Error`
// only when no SHA-256 is at hand.
std::uint64_t hash_body(std::string_view body);

}  // namespace tolvar::knowledge
