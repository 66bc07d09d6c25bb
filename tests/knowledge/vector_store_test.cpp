/*
 * Checks the vector store from its JSON form up to the similarity search. Stores built by hand are
 * encoded and decoded, saved and loaded under a temporary root, given new vectors, or searched
 * with a query. Reading is all or nothing: text that breaks the form decodes to none, and loading
 * then yields the default store instead of an error. Vector widths are not checked on reading, so
 * the search tests also cover vectors whose length differs from the store's width.
 */
#include "knowledge/vector_store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

// Holds the awkward values on purpose of coverage: the largest 64-bit hash, the largest 32-bit
// position, a non-ASCII section, an empty section and an empty vector in a store of width 3. The
// encoding and round-trip tests both depend on these exact values.
VectorStore sample_store() {
  VectorStore store;
  store.model = "m-1";
  store.dim = 3;
  store.vectors = {StoredVector{"a/b.md", "S\u00e9", {0.1F, 1.0F, -2.5F}, 18446744073709551615ULL, 7},
                   StoredVector{"c.md", "", {}, 0, 4294967295U}};
  store.corpus_sig = "0123456789abcdef0123456789abcdef";
  return store;
}

// Reduces matches to their chunk numbers, so a ranking can be compared as one list without its
// scores.
std::vector<std::uint32_t> chunks_of(const std::vector<VectorMatch>& matches) {
  std::vector<std::uint32_t> out;
  for (const VectorMatch& m : matches) out.push_back(m.chunk);
  return out;
}

TEST(VectorStoreFile, WrittenCompactInDeclaredOrder) {
  // Pins the exact text: no spaces, fields in a fixed order, the accented letter written as it is,
  // and whole floats with ".0". The hash appears as a full integer; passing it through a double
  // would lose its low digits.
  EXPECT_EQ(encode_vector_store(sample_store()),
            "{\"model\":\"m-1\",\"dim\":3,\"vectors\":[{\"path\":\"a/b.md\",\"section\":\"S\u00e9\",\"vec\":[0.1,1.0,"
            "-2.5],\"body_hash\":18446744073709551615,\"chunk_idx\":7},{\"path\":\"c.md\",\"section\":\"\",\"vec\":[],"
            "\"body_hash\":0,\"chunk_idx\":4294967295}],\"corpus_sig\":\"0123456789abcdef0123456789abcdef\"}");
}

TEST(VectorStoreFile, FloatsRoundTripBitForBit) {
  VectorStore store;
  store.vectors = {StoredVector{
      "p",
      "s",
      {0.1F, 1e-7F, 3.4028235e38F, std::numeric_limits<float>::denorm_min(), -0.0F, 16777216.0F, 1.0F / 3.0F},
      1,
      2}};
  const auto back = decode_vector_store(encode_vector_store(store));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->vectors.size(), 1u);
  const auto& got = back->vectors[0].vec;
  const auto& want = store.vectors[0].vec;
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << i;
    // Needed for negative zero: -0.0F == 0.0F holds, so the comparison above would not notice a
    // lost sign.
    EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << i;
  }
  // Widening to 64 bits would write 0.10000000149011612.
  EXPECT_NE(encode_vector_store(store).find("[0.1,"), std::string::npos);
}

TEST(VectorStoreFile, NonFiniteIsWrittenAsNullAndThenUnreadable) {
  TempDir root;
  VectorStore store;
  store.model = "m";
  // One good number followed by NaN and infinity, neither of which JSON can express.
  store.vectors = {StoredVector{"p", "s", {1.0F, std::nanf(""), std::numeric_limits<float>::infinity()}, 0, 0}};
  save_vector_store(store, root.path());
  const std::string text = test_support::read_file(vector_store_path(root.path()));
  EXPECT_NE(text.find("\"vec\":[1.0,null,null]"), std::string::npos) << text;
  // The reader refuses null inside a vector, and with it the whole file. One non-finite component
  // thus costs every vector in the store.
  EXPECT_EQ(load_vector_store(root.path()), VectorStore{});
}

TEST(VectorStoreFile, SaveCreatesTheDirectoryAndLoadReadsItBack) {
  TempDir root;
  // The directories below the root don't exist yet; saving has to create them. Despite its
  // extension, vectors.bin holds the JSON text.
  save_vector_store(sample_store(), root.path());
  EXPECT_TRUE(fs::is_regular_file(root.path() / ".tolvar" / "kb-index" / "vectors.bin"));
  EXPECT_EQ(load_vector_store(root.path()), sample_store());
}

TEST(VectorStoreFile, MissingFileLoadsTheEmptyStore) {
  TempDir root;
  const VectorStore store = load_vector_store(root.path());
  EXPECT_EQ(store.model, "");
  // The default width is 1536 and not 0, so an empty store is recognised by its vectors, not by
  // dim.
  EXPECT_EQ(store.dim, 1536u);
  EXPECT_TRUE(store.vectors.empty());
  EXPECT_EQ(store.corpus_sig, "");
}

// Missing vectors, hash, position and signature take defaults, unknown keys are skipped, key order
// is free and whole numbers pass as floats. An array in field order is read as well, and may stop
// early: the entry ["p","s",[1,2],9] sets the hash to 9 and leaves the position at 0. The vectors
// here are 2 long in a store of width 4, and that is accepted.
TEST(VectorStoreFile, LenientWhereTheFormAllows) {
  VectorStore only_head;
  only_head.model = "m";
  only_head.dim = 4;
  VectorStore defaults = only_head;
  defaults.vectors = {StoredVector{"p", "s", {1.0F, 2.0F}, 0, 0}};
  VectorStore positional = defaults;
  positional.vectors[0].body_hash = 9;
  positional.corpus_sig = "sig";
  struct Case {
    std::string text;
    VectorStore expected;
  };
  const std::vector<Case> cases{
      {R"({"model":"m","dim":4})", only_head},
      {R"( {"dim":4,"extra":{"x":[1]},"model":"m"} )", only_head},
      {R"({"model":"m","dim":4,"vectors":[{"path":"p","section":"s","vec":[1,2.0]}]})", defaults},
      {R"(["m",4,[["p","s",[1,2],9]],"sig"])", positional},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_vector_store(c.text), c.expected) << c.text;
}

TEST(VectorStoreFile, StrictReaderRefusals) {
  // Leaving out an optional field is fine, but a field that is present must have the right type,
  // so corpus_sig may be absent yet not null. Integer limits are exact: position 4294967295 is
  // readable and 4294967296 is not. dim must be written as an integer, so 4.0 fails although a
  // vector element may be 1 or 1.0.
  const std::vector<std::string> refused{
      R"({"model":"m"})",                                            // no dim
      R"({"dim":4})",                                                // no model
      R"({"model":"m","dim":4,"vectors":[{"path":"p","vec":[]}]})",  // entry without section
      R"({"model":"m","dim":4,"vectors":[{"path":"p","section":"s","vec":[null]}]})",
      R"({"model":"m","dim":4,"vectors":[{"path":"p","section":"s","vec":["1"]}]})",
      R"({"model":"m","dim":4,"vectors":[{"path":"p","section":"s","vec":[1e39]}]})",  // beyond f32
      R"({"model":"m","model":"n","dim":4})",                                          // duplicate key
      R"({"model":"m","dim":4} x)",                                                    // trailing text
      R"({"model":"m","dim":4}{})",
      R"({"model":"m","dim":-1})",
      R"({"model":"m","dim":4.0})",
      R"({"model":"m","dim":18446744073709551616})",
      R"({"model":"m","dim":4,"vectors":[{"path":"p","section":"s","vec":[],"chunk_idx":4294967296}]})",
      R"({"model":"m","dim":4,"vectors":[{"path":"p","section":"s","vec":[],"body_hash":-1}]})",
      R"({"model":"m","dim":4,"vectors":[{"path":"p","section":"s","vec":[],"body_hash":18446744073709551616}]})",
      R"(["m",4,[],"sig",1])",  // too many fields
      R"(["m"])",
      R"({"model":"m","dim":4,"vectors":{}})",
      R"({"model":"m","dim":4,"corpus_sig":null})",
      R"({"model":"m","dim":4)",
      "",
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const std::string& text : refused) EXPECT_EQ(decode_vector_store(text), std::nullopt) << text;
}

TEST(VectorStoreFile, MalformedFileLoadsTheEmptyStore) {
  TempDir root;
  // The single entry lacks its section. That loses the model and width as well, because nothing is
  // salvaged from a refused file.
  test_support::write_file(vector_store_path(root.path()),
                           R"({"model":"m","dim":4,"vectors":[{"path":"p","vec":[]}]})");
  EXPECT_EQ(load_vector_store(root.path()), VectorStore{});
  // A torn write (the file cut short) is as good as absent.
  const std::string whole = encode_vector_store(sample_store());
  test_support::write_file(vector_store_path(root.path()), whole.substr(0, whole.size() / 2));
  EXPECT_EQ(load_vector_store(root.path()), VectorStore{});
}

TEST(ReplaceVectors, TakesTheWidthOfTheFirstVectorAndKeepsTheSignature) {
  // Differs from both the sample's width of 3 and the new vectors' 384, so the source of the
  // resulting dim is plain in each case below.
  ScopedEnv dim("TOLVAR_EMBED_DIM", "768");
  VectorStore store = sample_store();
  // The second vector is 1 wide beside the first one's 384 and is still taken: only the first is
  // measured. Its position of 5,000,000,000 is above the 32-bit limit of 4,294,967,295.
  std::vector<VectorEntry> entries{{"x.md", "A", std::vector<float>(384, 0.5F), 11, 3},
                                   {"y.md", "B", {1.0F}, 12, 5'000'000'000ULL}};
  replace_vectors(store, "local-model", std::move(entries));
  EXPECT_EQ(store.model, "local-model");
  EXPECT_EQ(store.dim, 384u);
  ASSERT_EQ(store.vectors.size(), 2u);
  EXPECT_EQ(store.vectors[0], (StoredVector{"x.md", "A", std::vector<float>(384, 0.5F), 11, 3}));
  // A position beyond 32 bits is stored saturated.
  EXPECT_EQ(store.vectors[1].chunk_idx, 4294967295u);
  // The signature is left as it was, so a caller whose corpus changed has to set it separately.
  EXPECT_EQ(store.corpus_sig, sample_store().corpus_sig);

  // With no vector to measure, the width falls back to the configured 768.
  replace_vectors(store, "other", {});
  EXPECT_EQ(store.dim, 768u);
  EXPECT_TRUE(store.vectors.empty());
}

// Numbers the chunks from 10, so the vector at position 2 is chunk 12 and a result that returned
// positions instead of chunk numbers would be noticed. The given width is not checked against the
// vectors.
VectorStore store_of(std::uint64_t dim, std::vector<std::vector<float>> vectors) {
  VectorStore store;
  store.dim = dim;
  std::uint32_t idx = 0;
  for (auto& v : vectors) store.vectors.push_back(StoredVector{"p", "s", std::move(v), 0, 10 + idx++});
  return store;
}

TEST(SearchVectors, RanksByCosineBestFirstWithStoreOrderOnTies) {
  const VectorStore store = store_of(2, {{0.0F, 1.0F}, {1.0F, 0.0F}, {0.0F, 0.0F}, {2.0F, 0.0F}, {1.0F, 1.0F}});
  const std::vector<float> query{3.0F, 0.0F};
  const auto matches = search_vectors(store, query, 10);
  // Chunks 11 and 13 both score 1, since length doesn't count in a cosine; 14 scores about 0.707;
  // 10 is at a right angle and 12 is the zero vector, both 0. Ties keep store order, and a limit
  // of 10 with five vectors returns all five.
  EXPECT_EQ(chunks_of(matches), (std::vector<std::uint32_t>{11, 13, 14, 10, 12}));
  EXPECT_FLOAT_EQ(matches[0].similarity, 1.0F);
  EXPECT_FLOAT_EQ(matches[2].similarity, 1.0F / std::sqrt(2.0F));
  // The zero vector scores 0 and is still listed.
  EXPECT_EQ(matches[4].similarity, 0.0F);
  // The limit cuts the ranked list, not the store: the first three stored vectors would have been
  // 10, 11 and 12.
  EXPECT_EQ(chunks_of(search_vectors(store, query, 3)), (std::vector<std::uint32_t>{11, 13, 14}));
}

TEST(SearchVectors, NothingForKZeroAnEmptyStoreOrAnotherWidth) {
  const VectorStore store = store_of(2, {{1.0F, 0.0F}});
  const std::vector<float> query{1.0F, 0.0F};
  EXPECT_TRUE(search_vectors(store, query, 0).empty());
  EXPECT_TRUE(search_vectors(store_of(2, {}), query, 5).empty());
  // A query 3 wide against a store of width 2 gives an empty result, not an error.
  EXPECT_TRUE(search_vectors(store, std::vector<float>(3, 1.0F), 5).empty());
}

TEST(SearchVectors, RaggedVectorsAndNonFiniteResults) {
  // The short vector's dot product covers its own length; its norm its own elements.
  const VectorStore store =
      store_of(3, {{1.0F}, {1.0F, 1.0F, 1.0F, 1.0F}, {std::nanf(""), 1.0F, 0.0F}, {3e38F, 3e38F, 0.0F}});
  const std::vector<float> query{1.0F, 1.0F, 0.0F};
  // The query is 3 wide like the store, so the search goes ahead even though two vectors have
  // other lengths.
  const auto matches = search_vectors(store, query, 10);
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0].chunk, 10u);
  EXPECT_FLOAT_EQ(matches[0].similarity, 1.0F / std::sqrt(2.0F));
  EXPECT_EQ(matches[1].chunk, 11u);
  // The dot product is 1 + 1 + 0 = 2, as the fourth element has no partner, while the norm counts
  // all four and is 2. That gives 2 / (2 * 1.414), about 0.707, a tie with chunk 10, which comes
  // first by store order.
  EXPECT_FLOAT_EQ(matches[1].similarity, 2.0F / (2.0F * std::sqrt(2.0F)));
  // NaN and an overflowing norm give 0 rather than poisoning the order.
  EXPECT_EQ(matches[2].similarity, 0.0F);
  EXPECT_EQ(matches[3].similarity, 0.0F);
}

TEST(SearchVectors, EmptyQueryOfAZeroWidthStoreScoresZero) {
  const VectorStore store = store_of(0, {{1.0F}, {}});
  // An empty query passes the width check because the store's width is 0. Its norm is 0, so a
  // plain division would give NaN; both vectors are listed with score 0 instead.
  const auto matches = search_vectors(store, std::vector<float>{}, 5);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].similarity, 0.0F);
  EXPECT_EQ(matches[1].similarity, 0.0F);
}

}  // namespace
}  // namespace tolvar::knowledge
