#pragma once

// The binary stored form of a keyword index, for the knowledge corpus' own
// stored indexes. A process reads it before its first query; its postings
// stay in the read bytes and each is decoded when a query first asks for
// its term, since a query needs a handful of the corpus's 70,000 terms.
//
//   "TVKB" u32 version, u32 CRC-32 of every byte after it,
//   u64 doc_count, f64 avg_doc_len, u32 chunk count, u32 term count,
//   u64 chunk bytes, u64 term bytes, u64 pair count,
//   the chunks, the term dictionary, the term texts, the pairs
//
// Little-endian numbers; a text is a u32 byte count and its UTF-8 bytes; a
// list is a u32 count and its items. A chunk: path, title, section, tags,
// domain, difficulty (u8 present + text), is_learned (u8), body, tokens,
// bigram_len (u64), quality score (u8 present + u32). The dictionary holds
// one entry per term in byte order, four u32 each: where its text starts in
// the term texts, its length, its first pair and its pair count. A pair is
// (u32 doc, u32 tf), a term's pairs in ascending doc order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// The postings of one stored index, answered from its bytes: a term is found
// in the dictionary by binary search and its posting decoded the first time
// it is asked for, then kept. Safe to share between threads.
class StoredPostings {
 public:
  struct Layout {
    std::size_t dictionary = 0;  // offsets into the bytes
    std::size_t terms = 0;
    std::size_t pairs = 0;
    std::uint32_t term_count = 0;
  };
  // `bytes` as checked by `decode_bm25_binary`.
  StoredPostings(std::string bytes, Layout layout);

  std::uint32_t term_count() const noexcept { return layout_.term_count; }
  std::string_view term(std::uint32_t i) const noexcept;
  // The posting of the `i`th term, in byte order.
  const Posting& posting(std::uint32_t i) const;
  // The posting of `term`; none when the index does not hold it.
  const Posting* find(std::string_view term) const;

 private:
  struct Entry {
    std::uint32_t term_at = 0;
    std::uint32_t term_len = 0;
    std::uint32_t first_pair = 0;
    std::uint32_t pair_count = 0;
  };
  Entry entry(std::uint32_t i) const noexcept;

  std::string bytes_;
  Layout layout_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<const Posting>> decoded_;
};

// Any index, its postings in memory or stored, in this form.
std::string encode_bm25_binary(const Bm25Index& index);

// The index stored in `bytes`, its chunks decoded and its postings kept
// stored, or none unless they are exactly one index of this form: the magic
// and version, the checksum, the sections filling the bytes exactly, every
// chunk whole with its texts valid UTF-8 and its flags 0 or 1, the terms
// valid UTF-8 and strictly ascending, the dictionary's entries laid end to
// end, and every posting's docs ascending and below the chunk count. All of
// it is checked here, so nothing read later can be out of place.
std::optional<Bm25Index> decode_bm25_binary(std::string bytes);

}  // namespace tolvar::knowledge
