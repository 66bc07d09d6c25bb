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

  // Term -> its posting, in the order terms are first met. Chunks are
  // visited in doc order, so a posting's docs grow in ascending order: a
  // token of the doc already last in the list only counts up its tf. The
  // keys view the chunks' own tokens, which stay in place until the chunks
  // move into the index below.
  std::unordered_map<std::string_view, std::uint32_t> positions;
  for (std::size_t doc = 0; doc < chunks.size(); ++doc) {
    const auto id = static_cast<std::uint32_t>(doc);
    for (const std::string& token : chunks[doc].tokens) {
      const auto [slot, added] =
          positions.try_emplace(token, static_cast<std::uint32_t>(index.postings.size()));
      if (added) index.postings.push_back(Posting{token, {}});
      std::vector<DocFreq>& docs = index.postings[slot->second].docs;
      if (docs.empty() || docs.back().doc != id) docs.push_back(DocFreq{id, 1});
      else ++docs.back().tf;
    }
  }

  index.term_map.reserve(index.postings.size());
  for (std::size_t i = 0; i < index.postings.size(); ++i)
    index.term_map.push_back(TermSlot{index.postings[i].term, static_cast<std::uint32_t>(i)});
  // std::string compares byte by byte (as unsigned char), a prefix first.
  std::sort(index.term_map.begin(), index.term_map.end(),
            [](const TermSlot& a, const TermSlot& b) { return a.term < b.term; });
  index.chunks = std::move(chunks);
  return index;
}

Bm25Index build_index_from_chunks(std::vector<Chunk> chunks) { return build_postings(std::move(chunks)); }

}  // namespace tolvar::knowledge
