#include "knowledge/index_binary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "knowledge/chunking.hpp"
#include "knowledge/postings.hpp"

namespace tolvar::knowledge {
namespace {

// Two documents with every field set somewhere: tags, a difficulty, a quality
// score, a learned chunk, Chinese text, and one chunk whose tokens are kept.
Bm25Index sample_index() {
  std::vector<Chunk> chunks = chunk_knowledge_file(
      "ops/on-call.md",
      "---\ntags: [rotation, 轮值]\ndifficulty: hard\nquality_score: 90\n---\n# On-call · 值班\n\n## Paging\n"
      "Page a human only for symptoms.\n\n## Handover\n交接班时写下未完成的事项。\n");
  std::vector<Chunk> learned = chunk_knowledge_file("notes/lesson.md", "# Lesson\n\nRetry with a key.\n");
  for (Chunk& chunk : learned) {
    chunk.meta.is_learned = true;
    chunks.push_back(std::move(chunk));
  }
  Bm25Index index = build_postings(std::move(chunks));
  for (std::size_t i = 1; i < index.chunks.size(); ++i) index.chunks[i].tokens.clear();
  return index;
}

TEST(Bm25Binary, ReadsBackExactlyWhatWasWritten) {
  const Bm25Index index = sample_index();
  ASSERT_GE(index.chunks.size(), 3u);
  EXPECT_EQ(decode_bm25_binary(encode_bm25_binary(index)), index);
  EXPECT_EQ(decode_bm25_binary(encode_bm25_binary(Bm25Index{})), Bm25Index{});
}

TEST(Bm25Binary, EveryTruncationAndAnyTrailingByteIsRefused) {
  const std::string good = encode_bm25_binary(sample_index());
  for (std::size_t size = 0; size < good.size(); ++size)
    ASSERT_FALSE(decode_bm25_binary(good.substr(0, size))) << "cut at " << size << " of " << good.size();
  EXPECT_FALSE(decode_bm25_binary(good + '\0'));
}

TEST(Bm25Binary, RecordsThatBreakTheIndexAreRefused) {
  struct Broken {
    const char* name;
    std::function<void(Bm25Index&)> spoil;
  };
  const std::vector<Broken> cases{
      {"doc past the chunks", [](Bm25Index& i) { i.postings[0].docs.back().doc = static_cast<std::uint32_t>(i.chunks.size()); }},
      {"docs out of order", [](Bm25Index& i) {
         for (Posting& p : i.postings)
           if (p.docs.size() >= 2) {
             std::swap(p.docs[0], p.docs[1]);
             return;
           }
       }},
      {"position past the postings", [](Bm25Index& i) { i.term_map[0].position = static_cast<std::uint32_t>(i.postings.size()); }},
      {"ill-formed UTF-8", [](Bm25Index& i) { i.chunks[0].body += "\xff"; }},
  };
  for (const Broken& c : cases) {
    Bm25Index index = sample_index();
    c.spoil(index);
    EXPECT_FALSE(decode_bm25_binary(encode_bm25_binary(index))) << c.name;
  }
  std::string wrong_magic = encode_bm25_binary(sample_index());
  wrong_magic[0] = '{';
  EXPECT_FALSE(decode_bm25_binary(wrong_magic));
}

}  // namespace
}  // namespace tolvar::knowledge
