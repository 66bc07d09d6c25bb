/*
 * Pins the JSON form of a `Bm25Index` from both sides: exact text from `encode_bm25_index`, and
 * what `decode_bm25_index` accepts or turns down. Accepted text comes back as a filled optional
 * and a broken rule as an empty one, so one bad spot costs the entire index. Most decoding cases
 * start from `Variant`, a valid document in which single pieces are swapped, so that a result can
 * be traced to the swapped piece. The closing tests hold the SHA-256 based signatures to fixed
 * values, since a change of byte order or separators would alter them without any other sign.
 */
#include "knowledge/index_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knowledge/chunking.hpp"
#include "knowledge/index_file.hpp"
#include "knowledge/postings.hpp"

namespace tolvar::knowledge {
namespace {

// The smallest index whose references all resolve: the term slot points at posting 0, and that
// posting's pair `{0, 1}` points at chunk 0. Moving either position out of range would make the
// encoded text undecodable.
Bm25Index one_chunk_index() {
  Chunk chunk;
  chunk.meta = ChunkMeta{"kb/a.md", "T", "Overview", {"x"}, "kb", std::nullopt, false};
  // Mixes a two-byte UTF-8 letter with a quote, a newline and a backslash, so one body shows both
  // what is copied through and what is escaped.
  chunk.body = "H\xC3\xA9 \"q\"\n\\";
  chunk.tokens = {"t"};
  chunk.bigram_len = 1;
  Bm25Index index;
  index.chunks = {chunk};
  index.postings = {Posting{"t", {{0, 1}}}};
  index.term_map = {TermSlot{"t", 0}};
  index.avg_doc_len = 1.0;
  index.doc_count = 1;
  return index;
}

TEST(EncodeBm25Index, WritesCompactJsonInDeclarationOrder) {
  // Compares the whole text, so key order, spacing and explicit nulls are all part of the format.
  // The two bytes of the accented letter sit in an ordinary literal because a raw string would not
  // process `\xC3\xA9`; they must appear unescaped in the output.
  EXPECT_EQ(encode_bm25_index(one_chunk_index()),
            R"({"chunks":[{"meta":{"path":"kb/a.md","title":"T","section":"Overview","tags":["x"],"domain":"kb",)"
            R"("difficulty":null,"is_learned":false},"body":"H)"
            "\xC3\xA9"
            R"( \"q\"\n\\","tokens":["t"],"bigram_len":1,"quality_score":null}],)"
            R"("postings":[{"term":"t","docs":[[0,1]]}],"term_map":[["t",0]],"avg_doc_len":1.0,"doc_count":1})");
}

TEST(EncodeBm25Index, AverageAlwaysHasAFractionAndNonFiniteIsNull) {
  Bm25Index index;
  index.avg_doc_len = 37.25;
  EXPECT_EQ(encode_bm25_index(index), R"({"chunks":[],"postings":[],"term_map":[],"avg_doc_len":37.25,"doc_count":0})");
  // A whole number still gets its `.0`; the search string includes the following comma, so a bare
  // `12` or a longer fraction would not match.
  index.avg_doc_len = 12.0;
  EXPECT_NE(encode_bm25_index(index).find(R"("avg_doc_len":12.0,)"), std::string::npos);
  // JSON has no spelling for infinity, so null is written. The decoder takes no null for the
  // average, which makes such an index writable but not readable again.
  index.avg_doc_len = std::numeric_limits<double>::infinity();
  EXPECT_NE(encode_bm25_index(index).find(R"("avg_doc_len":null,)"), std::string::npos);
  EXPECT_FALSE(decode_bm25_index(encode_bm25_index(index)).has_value());
}

TEST(EncodeBm25Index, EscapesControlCharactersAndRepairsIllFormedText) {
  Bm25Index index;
  Chunk chunk;
  chunk.meta.path = std::string("a\x01\x1f\b\f\t\r/", 8);
  // The byte 0xFF cannot occur in UTF-8. It is written as U+FFFD, bytes EF BF BD, so this title
  // does not survive a round trip; that is why only the path is compared after decoding.
  chunk.meta.title = "bad\xFF";
  index.chunks = {chunk};
  index.doc_count = 1;
  const std::string text = encode_bm25_index(index);
  EXPECT_NE(text.find(R"("path":"a\u0001\u001f\b\f\t\r/")"), std::string::npos) << text;
  EXPECT_NE(text.find("\"title\":\"bad\xEF\xBF\xBD\""), std::string::npos) << text;
  const auto decoded = decode_bm25_index(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->chunks.at(0).meta.path, chunk.meta.path);
}

TEST(EncodeBm25Index, AverageReadsBackBitForBit) {
  // 0.1 and 1/3 have no exact binary value, so they come back equal only if enough digits are
  // written; the very small and very large values bring in exponents.
  for (const double value : {0.0, 0.1, 1.0 / 3.0, 12.0, 37.25, 123456.789, 1e-7, 1e16, 2.5e300}) {
    Bm25Index index;
    index.avg_doc_len = value;
    const auto decoded = decode_bm25_index(encode_bm25_index(index));
    ASSERT_TRUE(decoded.has_value()) << value;
    // Plain equality on purpose: `EXPECT_DOUBLE_EQ` would let a difference of a few units in the
    // last place through.
    EXPECT_EQ(decoded->avg_doc_len, value);
  }
  Bm25Index index;
  index.avg_doc_len = 1e16;
  // Exponent forms carry no plus sign, padding zero or added `.0`. The comma in the pattern also
  // proves that 0.1 is written with its shortest digits and not as a long expansion.
  EXPECT_NE(encode_bm25_index(index).find(R"("avg_doc_len":1e16,)"), std::string::npos);
  index.avg_doc_len = 2.5e-7;
  EXPECT_NE(encode_bm25_index(index).find(R"("avg_doc_len":2.5e-7,)"), std::string::npos);
  index.avg_doc_len = 0.1;
  EXPECT_NE(encode_bm25_index(index).find(R"("avg_doc_len":0.1,)"), std::string::npos);
}

TEST(DecodeBm25Index, RoundTripsABuiltIndex) {
  std::vector<Chunk> chunks = chunk_knowledge_file(
      "guides/向量.md", "---\ntags: [a, b]\ndifficulty: hard\nquality_score: 7\n---\n# 向量检索\n## One\nalpha beta\n## Two\ngamma\n");
  // Adds the hand-made chunk so that the round trip also covers a body needing escapes and a
  // learned flag set to true, next to chunks cut from real Markdown.
  chunks.push_back(one_chunk_index().chunks[0]);
  chunks.back().meta.is_learned = true;
  const Bm25Index index = build_postings(chunks);
  const auto decoded = decode_bm25_index(encode_bm25_index(index));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, index);
}

TEST(DecodeBm25Index, AcceptsWhiteSpaceAroundAndDefaultsMissingOptionalKeys) {
  const auto decoded = decode_bm25_index(
      " \t\r\n"
      R"({"chunks":[{"meta":{"path":"p","title":"t","section":"s","tags":[],"domain":""},"body":"b"}],)"
      R"("postings":[],"term_map":[],"avg_doc_len":12,"doc_count":1})"
      "\n ");
  ASSERT_TRUE(decoded.has_value());
  // The text leaves out `tokens`, `bigram_len`, `quality_score`, `difficulty` and `is_learned`,
  // and each takes its empty, zero or false value. The average is given as the integer 12, which
  // is good enough for a floating-point field.
  const Chunk& c = decoded->chunks.at(0);
  EXPECT_TRUE(c.tokens.empty());
  EXPECT_EQ(c.bigram_len, 0u);
  EXPECT_FALSE(c.quality_score.has_value());
  EXPECT_FALSE(c.meta.difficulty.has_value());
  EXPECT_FALSE(c.meta.is_learned);
  EXPECT_EQ(decoded->avg_doc_len, 12.0);
}

TEST(DecodeBm25Index, RecordsMayStandAsArraysOfTheirValues) {
  const auto decoded = decode_bm25_index(
      R"([[[["p","t","s",["x"],"d",null,true],"body"]],[["w",[[0,2]]]],[["w",0]],2.5,1])");
  ASSERT_TRUE(decoded.has_value());
  // Values are taken by position, in the order in which the encoder writes the keys: the index is
  // chunks, postings, term map, average, count, and a chunk starts with its meta and body.
  EXPECT_EQ(decoded->chunks.at(0).meta.path, "p");
  EXPECT_TRUE(decoded->chunks.at(0).meta.is_learned);
  EXPECT_EQ(decoded->chunks.at(0).body, "body");
  EXPECT_EQ(decoded->postings.at(0), (Posting{"w", {{0, 2}}}));
  EXPECT_EQ(decoded->avg_doc_len, 2.5);
}

// A valid document with one spot to vary: `CHUNK`, `META`, `POSTING`,
// `TERMS`, `AVG` and `COUNT` stand for the pieces below unless replaced.
struct Variant {
  // Becomes part of the generated test's name, so within the suite it must be unique and made of
  // letters, digits and underscores.
  std::string name;
  std::string chunk = R"({"meta":META,"body":"b","tokens":["w"],"bigram_len":1,"quality_score":5})";
  std::string meta = R"({"path":"p","title":"t","section":"s","tags":["x"],"domain":"d","difficulty":"easy","is_learned":false})";
  std::string posting = R"({"term":"w","docs":[[0,1]]})";
  std::string terms = R"([["w",0]])";
  std::string avg = "1.0";
  std::string count = "1";
  // Goes after the closing brace, to try text that follows a complete document.
  std::string tail;

  // Joins the pieces into one document. Only `META` is searched for and replaced; the other pieces
  // are concatenated as they are, so a piece may carry more than a value: a count of
  // `1,"doc_count":1` yields the key twice at the top level.
  std::string text() const {
    std::string chunk_text = chunk;
    // A replaced chunk must still contain `META`: without it `find` returns `npos` and `replace`
    // throws `std::out_of_range`.
    chunk_text.replace(chunk_text.find("META"), 4, meta);
    return R"({"chunks":[)" + chunk_text + R"(],"postings":[)" + posting + R"(],"term_map":)" + terms +
           R"(,"avg_doc_len":)" + avg + R"(,"doc_count":)" + count + "}" + tail;
  }
};

// Takes a pointer to member, so one helper can swap any string of the variant while the rest keep
// their valid defaults.
Variant with(std::string name, std::string Variant::*part, std::string value) {
  Variant v;
  v.name = std::move(name);
  v.*part = std::move(value);
  return v;
}

// The refusals below mean something only while this holds; a fault in the defaults would make all
// of them pass for the wrong reason.
TEST(DecodeBm25Index, BaseVariantIsValid) { EXPECT_TRUE(decode_bm25_index(Variant{}.text()).has_value()); }

// Unknown keys are passed over, however many; one given twice, at any
// distance and whether or not an escape spells it, spoils the file.
TEST(DecodeBm25Index, ManyUnknownKeysAndOneGivenTwice) {
  std::string keys;
  // Gives `k0` to `k1999`, each with a trailing comma, so the list can stand directly before
  // further keys.
  for (int i = 0; i < 2000; ++i) keys += "\"k" + std::to_string(i) + "\":0,";
  const auto posting_with = [&keys](const std::string& extra) {
    return with("unknown", &Variant::posting, "{" + keys + extra + R"("term":"w","docs":[[0,1]]})").text();
  };
  EXPECT_TRUE(decode_bm25_index(posting_with("")).has_value());
  EXPECT_FALSE(decode_bm25_index(posting_with(R"("k7":1,)")).has_value());
  EXPECT_FALSE(decode_bm25_index(posting_with(R"("k\u0031999":1,)")).has_value());
  EXPECT_TRUE(decode_bm25_index(posting_with(R"("k2000":1,)")).has_value());
}

class RefusedIndex : public ::testing::TestWithParam<Variant> {};

TEST_P(RefusedIndex, MakesTheWholeFileInvalid) {
  EXPECT_FALSE(decode_bm25_index(GetParam().text()).has_value()) << GetParam().text();
}

// One case per rule. Integers must be plain and in range: 4294967296 is 2^32, one more than 32
// bits hold, and `1e2` is refused for a score though the average allows it. Positions must
// resolve: with one posting and one chunk, slot 1 and document 1 both point past the end. Null
// suits only the optional values, not a body, a path or `is_learned`.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedIndex,
    ::testing::Values(
        with("duplicate_key", &Variant::meta,
             R"({"path":"p","path":"q","title":"t","section":"s","tags":[],"domain":""})"),
        with("duplicate_unknown_key", &Variant::posting, R"({"term":"w","docs":[[0,1]],"x":1,"x":2})"),
        with("duplicate_key_in_index", &Variant::count, R"(1,"doc_count":1)"),
        with("duplicate_optional_key", &Variant::chunk, R"({"meta":META,"body":"b","bigram_len":1,"bigram_len":1})"),
        with("missing_tags", &Variant::meta, R"({"path":"p","title":"t","section":"s","domain":""})"),
        with("missing_body", &Variant::chunk, R"({"meta":META})"),
        with("missing_docs", &Variant::posting, R"({"term":"w"})"),
        with("term_map_as_object", &Variant::terms, R"({"w":0})"),
        with("term_map_pair_of_three", &Variant::terms, R"([["w",0,0]])"),
        with("term_map_pair_of_one", &Variant::terms, R"([["w"]])"),
        with("docs_pair_of_three", &Variant::posting, R"({"term":"w","docs":[[0,1,2]]})"),
        with("docs_pair_as_object", &Variant::posting, R"({"term":"w","docs":[{"doc":0,"tf":1}]})"),
        with("quality_fraction", &Variant::chunk, R"({"meta":META,"body":"b","quality_score":3.5})"),
        with("quality_negative", &Variant::chunk, R"({"meta":META,"body":"b","quality_score":-1})"),
        with("quality_too_big", &Variant::chunk, R"({"meta":META,"body":"b","quality_score":4294967296})"),
        with("quality_exponent", &Variant::chunk, R"({"meta":META,"body":"b","quality_score":1e2})"),
        with("bigram_len_negative", &Variant::chunk, R"({"meta":META,"body":"b","bigram_len":-1})"),
        with("avg_null", &Variant::avg, "null"), with("avg_string", &Variant::avg, R"("1.0")"),
        with("count_fraction", &Variant::count, "1.0"), with("count_missing_value", &Variant::count, "null"),
        with("body_null", &Variant::chunk, R"({"meta":META,"body":null})"),
        with("path_null", &Variant::meta, R"({"path":null,"title":"t","section":"s","tags":[],"domain":""})"),
        with("is_learned_null", &Variant::meta,
             R"({"path":"p","title":"t","section":"s","tags":[],"domain":"","is_learned":null})"),
        with("is_learned_string", &Variant::meta,
             R"({"path":"p","title":"t","section":"s","tags":[],"domain":"","is_learned":"true"})"),
        with("tags_as_string", &Variant::meta, R"({"path":"p","title":"t","section":"s","tags":"x","domain":""})"),
        with("meta_array_too_long", &Variant::meta, R"(["p","t","s",[],"d",null,false,1])"),
        with("meta_array_without_domain", &Variant::meta, R"(["p","t","s",[]])"),
        with("chunk_array_without_body", &Variant::chunk, R"([META])"),
        with("chunk_array_too_long", &Variant::chunk, R"([META,"b",[],0,null,1])"),
        with("posting_as_string", &Variant::posting, R"("w")"),
        with("term_map_pair_swapped", &Variant::terms, R"([[0,"w"]])"),
        with("tf_too_big", &Variant::posting, R"({"term":"w","docs":[[0,4294967296]]})"),
        with("doc_negative", &Variant::posting, R"({"term":"w","docs":[[-1,1]]})"),
        with("position_too_big", &Variant::terms, R"([["w",4294967296]])"),
        with("count_negative", &Variant::count, "-1"),
        with("position_past_postings", &Variant::terms, R"([["w",1]])"),
        with("doc_past_chunks", &Variant::posting, R"({"term":"w","docs":[[1,1]]})"),
        with("trailing_value", &Variant::tail, " {}"), with("trailing_comma", &Variant::tail, ","),
        with("invalid_utf8", &Variant::meta,
             "{\"path\":\"\xFF\",\"title\":\"t\",\"section\":\"s\",\"tags\":[],\"domain\":\"\"}")),
    [](const auto& info) { return info.param.name; });

// Five meta values and two chunk values are the shortest accepted arrays; the refused cases drop
// one more from each. The chunk has no tokens here while the posting still lists it under `w`, so
// decoding does not compare postings with tokens.
TEST(DecodeBm25Index, ArrayFormsMayLeaveOutTrailingDefaults) {
  Variant v;
  v.chunk = R"([META,"b"])";
  v.meta = R"(["p","t","s",["x"],"d"])";
  const auto decoded = decode_bm25_index(v.text());
  ASSERT_TRUE(decoded.has_value());
  const Chunk& c = decoded->chunks.at(0);
  EXPECT_EQ(c.meta.tags, std::vector<std::string>{"x"});
  EXPECT_EQ(c.meta.domain, "d");
  EXPECT_FALSE(c.meta.difficulty.has_value());
  EXPECT_FALSE(c.meta.is_learned);
  EXPECT_TRUE(c.tokens.empty());
  EXPECT_EQ(c.bigram_len, 0u);
}

TEST(DecodeBm25Index, RefusesEmptyAndTruncatedFiles) {
  EXPECT_FALSE(decode_bm25_index("").has_value());
  EXPECT_FALSE(decode_bm25_index("   ").has_value());
  const std::string full = Variant{}.text();
  // With an empty tail the last character is the closing brace, so this cuts off the least
  // possible.
  EXPECT_FALSE(decode_bm25_index(full.substr(0, full.size() - 1)).has_value());
}

TEST(DecodeBm25Index, AcceptsTheEdgesOfItsRanges) {
  Variant v = with("max", &Variant::chunk,
                   R"({"meta":META,"body":"b","bigram_len":18446744073709551615,"quality_score":4294967295})");
  const auto decoded = decode_bm25_index(v.text());
  ASSERT_TRUE(decoded.has_value());
  // 2^64 - 1 must be read as an integer: a double cannot hold it exactly.
  EXPECT_EQ(decoded->chunks.at(0).bigram_len, 18446744073709551615u);
  // 2^32 - 1 is the highest score; the refused case `quality_too_big` is the next number up.
  EXPECT_EQ(decoded->chunks.at(0).quality_score, 4294967295u);

  EXPECT_TRUE(decode_bm25_index(with("avg_exp", &Variant::avg, "1e2").text()).has_value());
  EXPECT_TRUE(decode_bm25_index(with("null_quality", &Variant::chunk, R"({"meta":META,"body":"b","quality_score":null})")
                                    .text())
                  .has_value());
}

TEST(DecodeBm25Index, UnknownKeysAreSkippedWhateverTheyHold) {
  Variant v;
  // `path2` begins like a known key, so names must match in full. The nested value shows that
  // skipping has to follow brackets to their end.
  v.meta = R"({"extra":{"deep":[1,{"x":null}]},"path":"p","title":"t","section":"s","tags":[],"domain":"d","path2":1})";
  v.chunk = R"({"meta":META,"body":"b","tokens":["w"],"score":[1,2,3]})";
  // Puts `docs` before `term`: in object form the order of keys is free.
  v.posting = R"({"docs":[[0,1]],"term":"w","weight":-0.5})";
  const auto decoded = decode_bm25_index(v.text());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->chunks.at(0).meta.domain, "d");
}

// A file may carry any number of keys the reader does not know; telling a
// repeated one apart must not walk all those seen before (200,000 of them
// took minutes so).
TEST(DecodeBm25Index, ManyUnknownKeysAreSkippedAndARepeatOfAnyIsRefused) {
  std::string keys;
  for (int i = 0; i < 200000; ++i) keys += "\"k" + std::to_string(i) + "\":0,";
  const Variant distinct = with("distinct", &Variant::posting, "{" + keys + R"("term":"w","docs":[[0,1]]})");
  EXPECT_TRUE(decode_bm25_index(distinct.text()).has_value());
  // The repeat of `k7` comes after a known key, so the record of names seen must last for the
  // whole object.
  const Variant repeated = with("repeated", &Variant::posting, "{" + keys + R"("term":"w","k7":1,"docs":[[0,1]]})");
  EXPECT_FALSE(decode_bm25_index(repeated.text()).has_value());
}

TEST(DecodeBm25Index, DoesNotCheckDocCountAgainstTheChunks) {
  // The document has one chunk but claims 40 and is still accepted, so code using a decoded index
  // cannot take `doc_count` for the number of chunks.
  EXPECT_TRUE(decode_bm25_index(with("count", &Variant::count, "40").text()).has_value());
}

// ---- signatures ---------------------------------------------------------------------

Chunk located(std::string path, std::string section, std::string body = "ignored") {
  // Sets just the two fields that enter the signature, plus a body that a test can vary to show
  // that it does not count.
  Chunk chunk;
  chunk.meta.path = std::move(path);
  chunk.meta.section = std::move(section);
  chunk.body = std::move(body);
  return chunk;
}

// The expected values were computed apart with Python's hashlib:
// sha256(count.to_bytes(8, "big") + b"".join(p + b"\0" + s + b"\0"))[:16].
TEST(CorpusSignature, HashesCountPathsAndSections) {
  // With no chunks the input is only the eight zero bytes of the count. The result is 16 digest
  // bytes, written as 32 hex digits.
  EXPECT_EQ(corpus_signature({}), "af5570f5a1810b7af78caf4bc70a660f");
  // Here 32 bytes are hashed: 8 for the count, 14 for the path, 8 for the section and a zero byte
  // after each of the two.
  EXPECT_EQ(corpus_signature({located("guide/intro.md", "Overview")}), "702036611074b6a5a68fcbc8d95332f7");
  EXPECT_EQ(corpus_signature({located("guides/setup.md", "Overview"), located("知识/向量.md", "概述")}),
            "8f98f127117f19af175a83f7982d63e7");
  // The zero bytes keep "a" + "bc" apart from "ab" + "c".
  EXPECT_EQ(corpus_signature({located("a", "bc")}), "6bc0a0b47c644bfb8236c57e702a772c");
  EXPECT_EQ(corpus_signature({located("ab", "c")}), "c709796ebc0a82c97fe93dc66be5f906");
  // Bodies do not enter it.
  EXPECT_EQ(corpus_signature({located("a", "bc", "other body")}), "6bc0a0b47c644bfb8236c57e702a772c");
}

// int.from_bytes(sha256(body).digest()[:8], "big") with Python's hashlib.
TEST(HashBody, IsTheFirstEightDigestBytesBigEndian) {
  // The digest of no bytes begins e3b0c44298fc1c14, so an empty body has a large hash and not 0.
  EXPECT_EQ(hash_body(""), 16406829232824261652u);
  // SHA-256("abc") begins ba7816bf8f01cfea (the standard test vector).
  EXPECT_EQ(hash_body("abc"), 0xba7816bf8f01cfeaull);
  EXPECT_EQ(hash_body("hello world"), 13352372148217134600u);
  EXPECT_EQ(hash_body("向量检索"), 8458493892252044618u);
}

}  // namespace
}  // namespace tolvar::knowledge
