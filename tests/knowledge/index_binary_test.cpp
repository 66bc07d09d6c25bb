/*
 * Writes indexes to bytes and reads them back, holding the pair to two rules: sound bytes give an
 * equal index, and cut, extended, altered or inconsistent bytes give none. The cases share the
 * index from `sample_index`. A decoded index keeps its postings in stored form, so one case
 * fetches them term by term and compares them, and the rankings over them, with the index in
 * memory.
 */
#include "knowledge/index_binary.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "knowledge/bm25.hpp"
#include "knowledge/chunking.hpp"
#include "knowledge/postings.hpp"
#include "knowledge/tokenizer.hpp"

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
  // Tokens are cleared only after `build_postings`, which needs them to make the postings. Chunk 0
  // keeps its own, so both filled and empty token lists are written.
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
  // Starts at zero bytes and stops one short of the full size, the only length that may be
  // accepted.
  for (std::size_t size = 0; size < good.size(); ++size)
    ASSERT_FALSE(decode_bm25_binary(good.substr(0, size))) << "cut at " << size << " of " << good.size();
  EXPECT_FALSE(decode_bm25_binary(good + '\0'));
}

// The checksum covers every byte after it: a single damaged byte anywhere,
// in a text, a count or a posting, is refused.
TEST(Bm25Binary, EveryDamagedByteIsRefused) {
  const std::string good = encode_bm25_binary(sample_index());
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string damaged = good;
    // Flipping the lowest bit changes the byte whatever its value, so no round can pass the good
    // bytes by chance.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    ASSERT_FALSE(decode_bm25_binary(damaged)) << "byte " << at << " of " << good.size();
  }
}

// What the reader answers from the stored bytes is what was written: every
// term's posting, and the ranking over it.
TEST(Bm25Binary, StoredPostingsAnswerEveryTermAndRankAsInMemory) {
  const Bm25Index index = sample_index();
  const std::optional<Bm25Index> read = decode_bm25_binary(encode_bm25_binary(index));
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->stored);
  EXPECT_TRUE(read->postings.empty()) << "postings stay stored until asked for";
  // Left empty on purpose: the postings found below must come from the stored bytes, not from a
  // prepared lookup.
  const PostingLookup none;
  for (const Posting& posting : index.postings) {
    const Posting* found = find_posting(*read, none, posting.term);
    ASSERT_NE(found, nullptr) << posting.term;
    EXPECT_EQ(*found, posting);
    // Compares addresses, not contents: a second request must return the very same object.
    EXPECT_EQ(find_posting(*read, none, posting.term), found) << "decoded once, then kept";
  }
  // The word "a" does occur in the sample's text, yet it is expected to have no posting.
  for (const std::string_view absent : {"", "zzzz", "a", "\xff"})
    EXPECT_EQ(find_posting(*read, none, absent), nullptr) << absent;
  EXPECT_EQ(with_all_postings(*read), index);
  for (const char* query : {"page symptoms", "交接班", "retry key", "值班 rotation"})
    EXPECT_EQ(bm25_rank(*read, tokenize_text(query), 5), bm25_rank(index, tokenize_text(query), 5)) << query;
}

TEST(Bm25Binary, RecordsThatBreakTheIndexAreRefused) {
  struct Broken {
    const char* name;
    std::function<void(Bm25Index&)> spoil;
  };
  // Each case spoils the index before it is encoded, so the checksum is taken over the broken
  // content and matches; the refusal has to come from checking the records themselves. The first
  // case uses the chunk count as the document number: with three chunks, 0 to 2 are valid and 3 is
  // the first one past the end.
  const std::vector<Broken> cases{
      {"doc past the chunks", [](Bm25Index& i) { i.postings[0].docs.back().doc = static_cast<std::uint32_t>(i.chunks.size()); }},
      {"docs out of order", [](Bm25Index& i) {
         for (Posting& p : i.postings)
           if (p.docs.size() >= 2) {
             // Needs a term found in two chunks; if the sample had none, the index would stay
             // sound and the case would fail.
             std::swap(p.docs[0], p.docs[1]);
             return;
           }
       }},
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
