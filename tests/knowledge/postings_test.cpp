/*
 * Builds small in-memory corpora and checks the index that build_postings makes of them: average
 * length, term frequencies, document order and the sorted term map. Chunks come from one helper
 * that sets tokens directly, so no tokenizer takes part, and expected postings are found again
 * through the term map.
 */
#include "knowledge/postings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::knowledge {
namespace {

Chunk doc_chunk_with(std::vector<std::string> tokens, std::uint64_t bigram_len = 0) {
  Chunk chunk;
  chunk.meta.path = "doc.md";
  chunk.tokens = std::move(tokens);
  chunk.bigram_len = bigram_len;
  return chunk;
}

// Scans the term map and follows the slot's position into postings. The pointer refers into the
// index passed in, so that index must outlive it; an unlisted term gives null.
const Posting* posting_of(const Bm25Index& index, const std::string& term) {
  for (const TermSlot& slot : index.term_map)
    if (slot.term == term) return &index.postings.at(slot.position);
  return nullptr;
}

TEST(BuildPostings, NoChunksGiveAnEmptyIndex) {
  const Bm25Index index = build_postings({});
  EXPECT_TRUE(index.chunks.empty());
  EXPECT_TRUE(index.postings.empty());
  EXPECT_TRUE(index.term_map.empty());
  EXPECT_EQ(index.avg_doc_len, 0.0);
  EXPECT_EQ(index.doc_count, 0u);
}

TEST(BuildPostings, DocumentLengthIsBigramLenOrTheTokenCount) {
  std::vector<std::string> twelve(12, "alpha");
  std::vector<std::string> fifteen(9, "beta");
  for (int i = 0; i < 6; ++i) fifteen.push_back("三字词");
  // 12 (bigram_len 0) + 9 (trigrams left out) + 0 (no tokens) over 3 chunks.
  const Bm25Index index =
      build_postings({doc_chunk_with(twelve, 0), doc_chunk_with(fifteen, 9), doc_chunk_with({}, 0)});
  EXPECT_EQ(index.doc_count, 3u);
  // (12 + 9 + 0) / 3 = 7. Counting the second chunk's 15 tokens instead of its bigram_len would
  // give 9.
  EXPECT_DOUBLE_EQ(index.avg_doc_len, 7.0);
  // Term frequencies still count the trigrams.
  ASSERT_NE(posting_of(index, "三字词"), nullptr);
  EXPECT_EQ(posting_of(index, "三字词")->docs, (std::vector<DocFreq>{{1, 6}}));
}

TEST(BuildPostings, CountsTermFrequencyAndListsDocsInAscendingOrder) {
  std::vector<Chunk> chunks(8, doc_chunk_with({"filler"}));
  // Chunks are touched in the order 7, 2, 5, yet the posting must list 2, 5, 7.
  for (const std::size_t doc : {7u, 2u, 5u}) chunks[doc].tokens.push_back("shared");
  // Replaces the whole token list, the filler and the one "shared" just added, so the frequency
  // here is 5 and not 6.
  chunks[5].tokens = {"shared", "shared", "shared", "shared", "shared"};
  const Bm25Index index = build_postings(chunks);

  ASSERT_NE(posting_of(index, "shared"), nullptr);
  EXPECT_EQ(posting_of(index, "shared")->docs, (std::vector<DocFreq>{{2, 1}, {5, 5}, {7, 1}}));
  EXPECT_EQ(posting_of(index, "filler")->docs.size(), 7u);  // chunk 5 lost it
  EXPECT_EQ(index.chunks, chunks);  // taken over unchanged and in order
}

TEST(BuildPostings, TermMapIsSortedByteWiseAndPointsAtItsPosting) {
  const Bm25Index index =
      build_postings({doc_chunk_with({"b", "abc", "ab", "é", "z"}), doc_chunk_with({"ab", "知识", "a"})});
  std::vector<std::string> terms;
  for (const TermSlot& slot : index.term_map) {
    terms.push_back(slot.term);
    ASSERT_LT(slot.position, index.postings.size());
    EXPECT_EQ(index.postings[slot.position].term, slot.term);
  }
  // A prefix first; bytes compared unsigned, so "é" (0xC3…) after "z".
  EXPECT_EQ(terms, (std::vector<std::string>{"a", "ab", "abc", "b", "z", "é", "知识"}));
  // The chunks hold eight tokens but "ab" occurs in both, so seven terms and seven postings
  // remain.
  EXPECT_EQ(index.postings.size(), terms.size());
}

TEST(BuildIndexFromChunks, IsTheSameBuild) {
  const std::vector<Chunk> chunks{doc_chunk_with({"one", "two"}), doc_chunk_with({"two"})};
  const Bm25Index a = build_index_from_chunks(chunks);
  const Bm25Index b = build_postings(chunks);
  EXPECT_EQ(a.chunks, b.chunks);
  EXPECT_EQ(a.term_map.size(), b.term_map.size());
  EXPECT_EQ(a.avg_doc_len, b.avg_doc_len);
  for (const TermSlot& slot : a.term_map) EXPECT_EQ(posting_of(a, slot.term)->docs, posting_of(b, slot.term)->docs);
}

}  // namespace
}  // namespace tolvar::knowledge
