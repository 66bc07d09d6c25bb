#include "knowledge/query_coverage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/tokenizer.hpp"

namespace tolvar::knowledge {
namespace {

Chunk chunk_of(const std::string& body) {
  Chunk chunk;
  chunk.meta.path = "doc.md";
  chunk.body = body;
  chunk.tokens = tokenize_text(body);
  chunk.bigram_len = chunk.tokens.size();
  for (std::string& trigram : cjk_trigrams(body)) chunk.tokens.push_back(std::move(trigram));
  return chunk;
}

class Coverage : public ::testing::Test {
 protected:
  Coverage() {
    // 的 and 猫 are known alone, yet never beside 缓存 or 击穿.
    std::vector<Chunk> chunks{chunk_of("缓存击穿 防护"), chunk_of("我的 文档"), chunk_of("小猫 照片"),
                              chunk_of("queue worker"), chunk_of("限流 令牌桶")};
    index_ = build_index_from_chunks(std::move(chunks));
    lookup_ = build_term_lookup(index_.term_map);
  }
  double total(const std::string& query) const { return QueryCoverage(index_, lookup_, query).total_weight(); }

  Bm25Index index_;
  TermLookup lookup_;
};

// A particle in words the corpus never uses says nothing of the subject: it
// adds less than half an unknown character would, while a content character
// in such words adds the whole unknown weight.
TEST_F(Coverage, ALightCharacterNeverWeighsAsAnUnknownOne) {
  const QueryCoverage plain(index_, lookup_, "缓存击穿");
  const double particle = total("缓存的击穿") - plain.total_weight();
  const double content = total("缓存猫击穿") - plain.total_weight();
  EXPECT_GT(particle, 0.0);
  EXPECT_LT(particle, 0.5 * plain.unknown_weight());
  EXPECT_GE(content, plain.unknown_weight());
  // The chunk that holds the subject meets the same share with or without it,
  // give or take the particle's small weight.
  const QueryCoverage with_particle(index_, lookup_, "缓存的击穿");
  EXPECT_DOUBLE_EQ(with_particle.met_weight(0), plain.met_weight(0));
}

// Saying a character twice does not make the query weigh more, and either
// use of it may be the one a chunk meets.
TEST_F(Coverage, ARepeatedCharacterIsOneUnit) {
  EXPECT_DOUBLE_EQ(total("击穿击穿"), total("击穿"));
  EXPECT_DOUBLE_EQ(total("限流限流令牌桶"), total("限流令牌桶"));
  const QueryCoverage twice(index_, lookup_, "猫缓存猫");
  const QueryCoverage once(index_, lookup_, "猫缓存");
  EXPECT_DOUBLE_EQ(twice.total_weight(), once.total_weight());
  EXPECT_DOUBLE_EQ(twice.met_weight(0), once.met_weight(0));
  EXPECT_GT(twice.met_weight(0), 0.0);
}

// A Chinese word the corpus never uses is met by a chunk holding its
// English, for a part of its characters' weight and never more than the
// Chinese word itself would meet; a translation the chunk lacks meets nothing.
TEST(CoverageTranslated, TheEnglishOfAWordMeetsAPartOfItsCharacters) {
  std::vector<Chunk> chunks{chunk_of("rollback plan"), chunk_of("回滚 方案"), chunk_of("queue worker")};
  const Bm25Index index = build_index_from_chunks(std::move(chunks));
  const TermLookup lookup = build_term_lookup(index.term_map);
  const std::vector<Translation> rollback{{0, 2, {"rollback"}}};
  // Only 回滚 is translated; 方案 is met by the Chinese chunk alone.
  const QueryCoverage plain(index, lookup, "回滚方案");
  const QueryCoverage translated(index, lookup, "回滚方案", rollback);
  EXPECT_DOUBLE_EQ(translated.total_weight(), plain.total_weight());
  EXPECT_DOUBLE_EQ(plain.met_weight(0), 0.0);
  EXPECT_GT(translated.met_weight(0), 0.0);
  EXPECT_LT(translated.met_weight(0), translated.met_weight(1));
  EXPECT_DOUBLE_EQ(translated.met_weight(1), plain.met_weight(1));
  EXPECT_DOUBLE_EQ(translated.met_weight(2), 0.0);
  // The translation meets only the characters of its own word.
  const QueryCoverage whole_word(index, lookup, "回滚", rollback);
  EXPECT_DOUBLE_EQ(translated.met_weight(0), whole_word.met_weight(0));
  // A stem no chunk holds meets nothing.
  const QueryCoverage unknown(index, lookup, "回滚方案", {{0, 2, {"nowhere"}}});
  EXPECT_DOUBLE_EQ(unknown.met_weight(0), 0.0);
}

// A word of three characters is met by its own triple, not by a pair inside
// it that is a shorter word of another sense.
TEST(CoverageTranslated, AThreeCharacterWordIsNotMetByItsPairs) {
  std::vector<Chunk> chunks{chunk_of("打印 日志"), chunk_of("打印机 驱动"), chunk_of("queue worker")};
  const Bm25Index index = build_index_from_chunks(std::move(chunks));
  const TermLookup lookup = build_term_lookup(index.term_map);
  const std::vector<Translation> printer{{0, 3, {}}};
  const QueryCoverage cut(index, lookup, "打印机", printer);
  const QueryCoverage uncut(index, lookup, "打印机");
  EXPECT_GT(uncut.met_weight(0), 0.0);
  EXPECT_DOUBLE_EQ(cut.met_weight(0), 0.0);
  EXPECT_DOUBLE_EQ(cut.met_weight(1), cut.total_weight());
}

}  // namespace
}  // namespace tolvar::knowledge
