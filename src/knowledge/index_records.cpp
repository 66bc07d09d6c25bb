/*
 * Gives one view of an index's postings, whether they sit in its own vectors, in the binary form
 * it was read from, or in both, and derives lengths and digests from chunks. all_postings joins
 * the two places into one list sorted by term; with_all_postings and the comparison are built on
 * it, so both see the same postings.
 */
#include "knowledge/index_records.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>

#include "knowledge/index_binary.hpp"
#include "platform/sha256.hpp"

namespace tolvar::knowledge {

// Null when the term's position is past the postings; the stored form is asked only for terms the
// lookup lacks.
const Posting* find_posting(const Bm25Index& index, const PostingLookup& lookup, std::string_view term) {
  const Posting* posting = nullptr;
  // The lookup is keyed by std::string; a term of a query is one already.
  if (const auto found = lookup.find(std::string(term)); found != lookup.end()) {
    if (found->second < index.postings.size()) posting = &index.postings[found->second];
  } else if (index.stored) {
    posting = index.stored->find(term);
  }
  return posting;
}

// The views and pointers lead into the index, which must outlive the list.
std::vector<std::pair<std::string_view, const Posting*>> all_postings(const Bm25Index& index) {
  std::map<std::string_view, const Posting*> terms;
  if (index.stored)
    for (std::uint32_t i = 0; i < index.stored->term_count(); ++i)
      terms.insert_or_assign(index.stored->term(i), &index.stored->posting(i));
  // Runs second, so that these replace stored postings of the same term.
  for (const TermSlot& slot : index.term_map)
    if (slot.position < index.postings.size()) terms.insert_or_assign(slot.term, &index.postings[slot.position]);
  return {terms.begin(), terms.end()};
}

Bm25Index with_all_postings(const Bm25Index& index) {
  Bm25Index out;
  out.chunks = index.chunks;
  out.avg_doc_len = index.avg_doc_len;
  out.doc_count = index.doc_count;
  for (const auto& [term, posting] : all_postings(index)) {
    // The size is taken before the posting is added, so the first term gets position 0 and the
    // second 1.
    out.term_map.push_back(TermSlot{std::string(term), static_cast<std::uint32_t>(out.postings.size())});
    out.postings.push_back(Posting{std::string(term), posting->docs});
  }
  return out;
}

bool Bm25Index::operator==(const Bm25Index& other) const {
  if (chunks != other.chunks || doc_count != other.doc_count || avg_doc_len != other.avg_doc_len) return false;
  const auto mine = all_postings(*this);
  const auto theirs = all_postings(other);
  return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(), [](const auto& a, const auto& b) {
    return a.first == b.first && a.second->docs == b.second->docs;
  });
}

std::uint64_t document_length(const Chunk& chunk) noexcept {
  return chunk.bigram_len != 0 ? chunk.bigram_len : static_cast<std::uint64_t>(chunk.tokens.size());
}

std::string corpus_signature(const std::vector<Chunk>& chunks) {
  platform::Sha256 digest;
  const std::uint64_t count = chunks.size();
  std::array<char, 8> count_bytes{};
  for (std::size_t i = 0; i < count_bytes.size(); ++i)
    count_bytes[i] = static_cast<char>((count >> (8 * (7 - i))) & 0xFF);
  digest.update(std::string_view(count_bytes.data(), count_bytes.size()));
  // The explicit length keeps the zero byte in the view. Ending each string with it keeps path
  // "ab", section "c" apart from "a" and "bc".
  constexpr std::string_view kZero("\0", 1);
  for (const Chunk& chunk : chunks) {
    digest.update(chunk.meta.path).update(kZero);
    digest.update(chunk.meta.section).update(kZero);
  }
  // The first 16 bytes are the first 32 hexadecimal characters.
  return platform::to_hex(digest.finish()).substr(0, 32);
}

std::uint64_t hash_body(std::string_view body) {
  const platform::Sha256Digest full = platform::sha256(body);
  std::uint64_t value = 0;
  // Big-endian by shifts, so the value is the same on every machine.
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | full[i];
  return value;
}

}  // namespace tolvar::knowledge
