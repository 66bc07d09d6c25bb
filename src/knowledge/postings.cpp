#include "knowledge/postings.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tolvar::knowledge {

Bm25Index build_postings(std::vector<Chunk> chunks) {
  Bm25Index index;
  index.doc_count = chunks.size();
  std::uint64_t length_sum = 0;
  for (const Chunk& chunk : chunks) length_sum += document_length(chunk);
  index.avg_doc_len =
      chunks.empty() ? 0.0 : static_cast<double>(length_sum) / static_cast<double>(index.doc_count);

  // Term -> its docs in doc order. Chunks are visited in order, so each
  // term's list grows in ascending doc order and needs no sort.
  std::unordered_map<std::string, std::vector<DocFreq>> terms;
  std::unordered_map<std::string_view, std::uint32_t> counts;
  for (std::size_t doc = 0; doc < chunks.size(); ++doc) {
    counts.clear();
    for (const std::string& token : chunks[doc].tokens) ++counts[token];
    for (const auto& [token, tf] : counts)
      terms[std::string(token)].push_back(DocFreq{static_cast<std::uint32_t>(doc), tf});
  }

  index.postings.reserve(terms.size());
  index.term_map.reserve(terms.size());
  for (auto& [term, docs] : terms) {
    index.term_map.push_back(TermSlot{term, static_cast<std::uint32_t>(index.postings.size())});
    index.postings.push_back(Posting{term, std::move(docs)});
  }
  // std::string compares byte by byte (as unsigned char), a prefix first.
  std::sort(index.term_map.begin(), index.term_map.end(),
            [](const TermSlot& a, const TermSlot& b) { return a.term < b.term; });
  index.chunks = std::move(chunks);
  return index;
}

Bm25Index build_index_from_chunks(std::vector<Chunk> chunks) { return build_postings(std::move(chunks)); }

}  // namespace tolvar::knowledge
