#pragma once

// The records of a keyword index: chunks of documents with their terms, and
// the inverted index over those terms. The same records serve the knowledge
// corpus (`.tolvar/kb-index/bm25.bin`) and an adopted project's sources
// (`.tolvar/project-source-index/source.bin`).
//
// Reading is strict (see core/json/codec.hpp): unknown keys are passed over,
// a key given twice is refused, a record may also stand as the array of its
// values. The pairs of `Posting::docs` and `Bm25Index::term_map` are stored as
// two-element arrays and only in that form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/codec.hpp"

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

  static constexpr std::string_view json_name = "ChunkMeta";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("path", &ChunkMeta::path, kRequired), field("title", &ChunkMeta::title, kRequired),
                           field("section", &ChunkMeta::section, kRequired),
                           field("tags", &ChunkMeta::tags, kRequired), field("domain", &ChunkMeta::domain, kRequired),
                           field("difficulty", &ChunkMeta::difficulty), field("is_learned", &ChunkMeta::is_learned));
  }
};

// One indexed piece of a document or source file.
struct Chunk {
  ChunkMeta meta;
  std::string body;                 // trimmed at both ends
  std::vector<std::string> tokens;  // the word tokens, then the CJK trigrams
  // How many leading `tokens` are word tokens: the chunk's length for
  // ranking. 0 means the whole list counts.
  std::uint64_t bigram_len = 0;
  std::optional<std::uint32_t> quality_score;

  bool operator==(const Chunk&) const = default;

  static constexpr std::string_view json_name = "Chunk";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("meta", &Chunk::meta, kRequired), field("body", &Chunk::body, kRequired),
                           field("tokens", &Chunk::tokens), field("bigram_len", &Chunk::bigram_len),
                           field("quality_score", &Chunk::quality_score));
  }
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

  static constexpr std::string_view json_name = "Posting";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("term", &Posting::term, kRequired), field("docs", &Posting::docs, kRequired));
  }
};

// A term and where its posting lies in `Bm25Index::postings`.
struct TermSlot {
  std::string term;
  std::uint32_t position = 0;

  bool operator==(const TermSlot&) const = default;
};

struct Bm25Index {
  std::vector<Chunk> chunks;  // a chunk's position is its doc id
  std::vector<Posting> postings;
  std::vector<TermSlot> term_map;  // sorted by term, byte by byte
  double avg_doc_len = 0.0;
  std::uint64_t doc_count = 0;

  bool operator==(const Bm25Index&) const = default;

  static constexpr std::string_view json_name = "Bm25Index";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("chunks", &Bm25Index::chunks, kRequired),
                           field("postings", &Bm25Index::postings, kRequired),
                           field("term_map", &Bm25Index::term_map, kRequired),
                           field("avg_doc_len", &Bm25Index::avg_doc_len, kRequired),
                           field("doc_count", &Bm25Index::doc_count, kRequired));
  }
};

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

namespace tolvar::json {

// Two-element arrays only: a pair has no keys to stand as an object.
template <>
struct Codec<knowledge::DocFreq> {
  static void read(JsonReader& reader, knowledge::DocFreq& out);
  static Value write(const knowledge::DocFreq& value);
  static bool empty(const knowledge::DocFreq&) { return false; }
};

template <>
struct Codec<knowledge::TermSlot> {
  static void read(JsonReader& reader, knowledge::TermSlot& out);
  static Value write(const knowledge::TermSlot& value);
  static bool empty(const knowledge::TermSlot&) { return false; }
};

}  // namespace tolvar::json
