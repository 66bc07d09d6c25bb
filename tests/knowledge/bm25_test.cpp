#include "knowledge/bm25.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "knowledge/postings.hpp"

namespace tolvar::knowledge {
namespace {

using Tokens = std::vector<std::string>;

Chunk chunk_with(Tokens tokens, std::uint64_t bigram_len = 0) {
  Chunk chunk;
  chunk.tokens = std::move(tokens);
  chunk.bigram_len = bigram_len;
  return chunk;
}

// Lengths 3, 1 and 2 (the third counts its bigram_len), mean 2.
Bm25Index small_index() {
  return build_postings({chunk_with({"rust", "api", "rust"}), chunk_with({"api"}),
                         chunk_with({"go", "web", "go", "go"}, 2)});
}

std::vector<std::uint64_t> chunk_order(const std::vector<ScoredChunk>& ranked) {
  std::vector<std::uint64_t> out;
  for (const ScoredChunk& hit : ranked) out.push_back(hit.chunk);
  return out;
}

TEST(Bm25Rank, ScoresMatchTheFormulaWorkedByHand) {
  // Worked out apart: idf = ln((N - df + 0.5) / (df + 0.5) + 1), then
  // tf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * dl / avgdl)) * idf per term.
  const auto ranked = score_query(small_index(), "Rust API", 10);
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0].chunk, 0u);
  EXPECT_DOUBLE_EQ(ranked[0].score, 1.5725612026838964);
  EXPECT_EQ(ranked[1].chunk, 1u);
  EXPECT_DOUBLE_EQ(ranked[1].score, 0.5908617053374963);

  const auto go = score_query(small_index(), "go", 10);
  ASSERT_EQ(go.size(), 1u);
  EXPECT_DOUBLE_EQ(go[0].score, 1.5413031118755698);
}

TEST(Bm25Rank, RepeatedQueryTokenAddsItsContributionAgain) {
  const Bm25Index index = small_index();
  const auto once = bm25_rank(index, {"go"}, 5);
  const auto twice = bm25_rank(index, {"go", "go"}, 5);
  ASSERT_EQ(once.size(), 1u);
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_DOUBLE_EQ(twice[0].score, 2 * once[0].score);
}

// A term's weight scales its part of the score alone: a translated word at a
// part of the weight can reorder chunks only as far as that part reaches.
TEST(Bm25Rank, EachTermsWeightScalesItsOwnContribution) {
  const Bm25Index index = small_index();
  const TermLookup lookup = build_term_lookup(index.term_map);
  const auto plain = bm25_rank(index, lookup, Tokens{"rust", "api"}, 5);
  const auto whole = bm25_rank(index, lookup, std::vector<WeightedTerm>{{"rust", 1.0}, {"api", 1.0}}, 5);
  EXPECT_EQ(whole, plain);
  const auto rust = bm25_rank(index, lookup, Tokens{"rust"}, 5);
  const auto api = bm25_rank(index, lookup, Tokens{"api"}, 5);
  ASSERT_EQ(rust.size(), 1u);
  ASSERT_EQ(api.size(), 2u);
  const auto weighted = bm25_rank(index, lookup, std::vector<WeightedTerm>{{"rust", 0.25}, {"api", 1.0}}, 5);
  ASSERT_EQ(weighted.size(), 2u);
  // Chunk 0 holds both: a quarter of its rust score and the whole api score.
  EXPECT_EQ(weighted[0].chunk, 0u);
  EXPECT_DOUBLE_EQ(weighted[0].score, 0.25 * rust[0].score + api[1].score);
  EXPECT_DOUBLE_EQ(weighted[1].score, api[0].score);
  EXPECT_TRUE(bm25_rank(index, lookup, std::vector<WeightedTerm>{{"rust", 0.0}}, 5).empty());
}

TEST(Bm25Rank, EmptyResultsForNoChunksNoTokensOrTopKZero) {
  EXPECT_TRUE(bm25_rank(small_index(), {"rust"}, 0).empty());
  EXPECT_TRUE(bm25_rank(small_index(), {}, 5).empty());
  EXPECT_TRUE(bm25_rank(build_postings({}), {"rust"}, 5).empty());
  EXPECT_TRUE(score_query(small_index(), "a b c — été", 5).empty());
  EXPECT_TRUE(score_query(small_index(), "unknown", 5).empty());
}

TEST(Bm25Rank, EqualScoresComeLowerChunkFirstAndTopKCuts) {
  const Bm25Index index = build_postings({chunk_with({"other", "x1"}), chunk_with({"same", "x2"}),
                                          chunk_with({"x3", "x4"}), chunk_with({"same", "x5"}),
                                          chunk_with({"same", "x6"})});
  EXPECT_EQ(chunk_order(bm25_rank(index, {"same"}, 10)), (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_EQ(chunk_order(bm25_rank(index, {"same"}, 2)), (std::vector<std::uint64_t>{1, 3}));
}

TEST(Bm25Rank, HigherScoreFirstWhateverTheChunkOrder) {
  const Bm25Index index = build_postings({chunk_with({"term", "pad", "pad", "pad", "pad", "pad"}),
                                          chunk_with({"term", "term"})});
  EXPECT_EQ(chunk_order(bm25_rank(index, {"term"}, 10)), (std::vector<std::uint64_t>{1, 0}));
}

TEST(Bm25Rank, DocCountZeroRanksAsOneAndShortAverageAsOne) {
  Bm25Index index = build_postings({chunk_with({"solo"})});
  // N = 1, df = 1, dl = avgdl = 1: the score is the idf ln(4/3).
  index.doc_count = 0;
  for (const double avg : {0.0, 0.5, 1.0}) {
    index.avg_doc_len = avg;
    const auto ranked = bm25_rank(index, {"solo"}, 1);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_DOUBLE_EQ(ranked[0].score, 0.28768207245178085) << avg;
  }
}

TEST(Bm25Rank, BigramLenZeroUsesTheTokenCount) {
  // Same tokens; one states its length, one leaves it to the token count.
  Bm25Index stated = build_postings({chunk_with({"aa", "bb", "cc"}, 3), chunk_with({"dd"})});
  Bm25Index counted = build_postings({chunk_with({"aa", "bb", "cc"}, 0), chunk_with({"dd"})});
  EXPECT_EQ(bm25_rank(stated, {"aa"}, 1), bm25_rank(counted, {"aa"}, 1));
  // And a shorter stated length scores higher for the same term frequency.
  Bm25Index shorter = build_postings({chunk_with({"aa", "bb", "cc"}, 1), chunk_with({"dd"})});
  EXPECT_GT(bm25_rank(shorter, {"aa"}, 1)[0].score, bm25_rank(counted, {"aa"}, 1)[0].score);
}

TEST(Bm25Rank, OutOfRangeEntriesArePassedOver) {
  Bm25Index index = build_postings({chunk_with({"kept"}), chunk_with({"other"})});
  index.postings.push_back(Posting{"stray", {{99, 1}, {1, 1}}});
  index.term_map.push_back(TermSlot{"stray", static_cast<std::uint32_t>(index.postings.size() - 1)});
  index.postings.push_back(Posting{"empty", {}});
  index.term_map.push_back(TermSlot{"empty", static_cast<std::uint32_t>(index.postings.size() - 1)});
  index.term_map.push_back(TermSlot{"ghost", static_cast<std::uint32_t>(index.postings.size())});

  EXPECT_TRUE(bm25_rank(index, {"ghost"}, 5).empty());
  EXPECT_TRUE(bm25_rank(index, {"empty"}, 5).empty());
  EXPECT_EQ(chunk_order(bm25_rank(index, {"stray"}, 5)), (std::vector<std::uint64_t>{1}));
}

// ---- document evidence ------------------------------------------------------

Chunk section_of(std::string path, Tokens tokens, bool learned = false) {
  Chunk chunk = chunk_with(std::move(tokens));
  chunk.meta.path = std::move(path);
  chunk.meta.is_learned = learned;
  return chunk;
}

// Two sections alike for "event" and "worth" alone; only the first one's
// document also speaks of storing, which the query asks as well.
Bm25Index two_documents() {
  return build_postings({section_of("a.md", {"event", "worth", "other"}), section_of("a.md", {"store", "log"}),
                         section_of("b.md", {"event", "worth", "other"}), section_of("b.md", {"queue", "log"}),
                         section_of("c.md", {"store", "unrelated"})});
}

TEST(Bm25RankDocuments, AChunkGainsWhatTheRestOfItsDocumentSays) {
  const Bm25Index index = two_documents();
  const TermLookup lookup = build_term_lookup(index.term_map);
  const std::vector<WeightedTerm> query{{"event", 1.0}, {"worth", 1.0}, {"store", 1.0}};

  const auto plain = bm25_rank(index, lookup, query, 10);
  ASSERT_GE(plain.size(), 2u);
  // Alone the two "event worth" sections score the same.
  const auto score_of = [](const std::vector<ScoredChunk>& ranked, std::uint64_t chunk) {
    for (const ScoredChunk& hit : ranked)
      if (hit.chunk == chunk) return hit.score;
    return 0.0;
  };
  EXPECT_DOUBLE_EQ(score_of(plain, 0), score_of(plain, 2));

  const auto blended = bm25_rank(index, lookup, query, 10, DocumentEvidence{query, 0.5});
  EXPECT_GT(score_of(blended, 0), score_of(blended, 2));
  EXPECT_GT(score_of(blended, 0), score_of(plain, 0));
  // A chunk that meets none of the query gains nothing from its document.
  EXPECT_EQ(score_of(blended, 3), 0.0);
  EXPECT_TRUE(std::none_of(blended.begin(), blended.end(), [](const ScoredChunk& hit) { return hit.chunk == 3; }));
}

TEST(Bm25RankDocuments, NoWeightOrNoTermsRanksAsWithoutDocuments) {
  const Bm25Index index = two_documents();
  const TermLookup lookup = build_term_lookup(index.term_map);
  const std::vector<WeightedTerm> query{{"event", 1.0}, {"store", 1.0}};
  const auto plain = bm25_rank(index, lookup, query, 10);
  EXPECT_EQ(bm25_rank(index, lookup, query, 10, DocumentEvidence{query, 0.0}), plain);
  EXPECT_EQ(bm25_rank(index, lookup, query, 10, DocumentEvidence{{}, 0.5}), plain);
}

// The document's score is BM25 over documents: term frequencies summed over
// its sections, its length theirs, the IDF over the documents.
TEST(Bm25RankDocuments, TheDocumentScoreIsBm25OverWholeDocuments) {
  const Bm25Index index = two_documents();
  const TermLookup lookup = build_term_lookup(index.term_map);
  const std::vector<WeightedTerm> chunk_terms{{"worth", 1.0}};
  const std::vector<WeightedTerm> document_terms{{"log", 1.0}};
  const auto plain = bm25_rank(index, lookup, chunk_terms, 10);
  const auto blended = bm25_rank(index, lookup, chunk_terms, 10, DocumentEvidence{document_terms, 1.0});
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(blended.size(), 2u);
  // Documents a (length 5), b (5), c (2): mean 4; "log" in two of three, once in a.
  const double idf = std::log((3.0 - 2.0 + 0.5) / (2.0 + 0.5) + 1.0);
  const double part = 1.0 * 2.2 / (1.0 + 1.2 * (0.25 + 0.75 * 5.0 / 4.0)) * idf;
  EXPECT_EQ(blended[0].chunk, plain[0].chunk);
  EXPECT_DOUBLE_EQ(blended[0].score, plain[0].score + part);
}

// A run of one path is one document; the same path again further on, or a
// learned note of the same name, is another.
TEST(Bm25RankDocuments, DocumentsAreRunsOfOnePathAndKind) {
  const Bm25Index index = build_postings({section_of("a.md", {"alpha"}), section_of("a.md", {"beta", "pad"}),
                                          section_of("a.md", {"alpha", "pad"}, true),
                                          section_of("b.md", {"gamma", "pad"}), section_of("a.md", {"alpha", "pad"})});
  const TermLookup lookup = build_term_lookup(index.term_map);
  const std::vector<WeightedTerm> query{{"alpha", 1.0}};
  const auto blended = bm25_rank(index, lookup, query, 10, DocumentEvidence{{{"beta", 1.0}}, 1.0});
  const auto plain = bm25_rank(index, lookup, query, 10);
  ASSERT_EQ(blended.size(), 3u);
  // Only chunk 0 shares a document with "beta".
  EXPECT_EQ(blended[0].chunk, 0u);
  for (const ScoredChunk& hit : blended) {
    const auto same = std::find_if(plain.begin(), plain.end(), [&](const ScoredChunk& p) { return p.chunk == hit.chunk; });
    ASSERT_NE(same, plain.end());
    if (hit.chunk == 0) {
      EXPECT_GT(hit.score, same->score);
    } else {
      EXPECT_DOUBLE_EQ(hit.score, same->score) << hit.chunk;
    }
  }
}

TEST(BuildTermLookup, LaterEntryWins) {
  const auto lookup = build_term_lookup({{"dup", 0}, {"one", 1}, {"dup", 2}});
  EXPECT_EQ(lookup.at("dup"), 2u);
  EXPECT_EQ(lookup.at("one"), 1u);
  EXPECT_EQ(lookup.size(), 2u);

  // In ranking too: the later entry points at the posting that is used.
  Bm25Index index = build_postings({chunk_with({"aa"}), chunk_with({"bb"})});
  const std::uint32_t aa = build_term_lookup(index.term_map).at("aa");
  const std::uint32_t bb = build_term_lookup(index.term_map).at("bb");
  index.term_map.push_back(TermSlot{"aa", bb});
  EXPECT_EQ(chunk_order(bm25_rank(index, {"aa"}, 5)), (std::vector<std::uint64_t>{1}));
  index.term_map.push_back(TermSlot{"aa", aa});
  EXPECT_EQ(chunk_order(bm25_rank(index, {"aa"}, 5)), (std::vector<std::uint64_t>{0}));
}

}  // namespace
}  // namespace tolvar::knowledge
