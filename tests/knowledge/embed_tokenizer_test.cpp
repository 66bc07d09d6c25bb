// The tokenizer of the local embedding model, checked against the reference
// JavaScript implementation of the same file format on small fixtures, plus
// its load errors, hostile input and concurrent use.

#include "knowledge/embed/tokenizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <ostream>
#include <random>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "platform/collected_run.hpp"
#include "platform/program_lookup.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge::embed {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path fixture(const std::string& name) { return fs::path(TOLVAR_FIXTURES_DIR) / "embed/tokenizers" / name; }

std::string read_text(const fs::path& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
  // string, so a missing fixture shows up as a JSON error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Tokenizer load(const std::string& name) { return Tokenizer::from_json(read_text(fixture(name))); }

// Parsed anew on each call, so a test may change its copy without touching the fixture or other
// tests.
json fixture_json(const std::string& name) { return json::parse(read_text(fixture(name))); }

// The texts every fixture is checked on.
const std::vector<std::string>& common_texts() {
  // Built once and then only read, which lets several threads share the list. Some literals are
  // split after a hex escape because `\x` takes as many hex digits as follow, and an unsplit
  // "\x01b" would swallow the letter. Each text has to be well-formed UTF-8, since json::dump
  // throws on anything else.
  static const std::vector<std::string> texts = {
      "Hello World!",
      "The quick brown fox jumps over the lazy dog",
      "Café naïve RÉSUMÉ crème brûlée déjà vu",                 // accents, precomposed
      "cafe\xCC\x81 and re\xCC\x81sume\xCC\x81",                 // accents, combining
      "中文字符测试 and 日本語 and 한국어",                      // CJK, partly unknown
      "unbelievable unknowingly zyxwvutsrq",                      // unknown and split words
      "pneumonoultramicroscopicsilicovolcanoconiosis tokens",    // a word past the length limit
      "well... (really?) \"quoted\" - dash; end.",                // punctuation
      "emoji \xF0\x9F\x98\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok",  // emoji, with a skin-tone modifier
      "MiXeD CaSe TeXt RUNNING",                                  // mixed case
      "  leading   spaces\t\tand\nnew\r\nlines  ",                // whitespace runs
      "numbers 12345 and 3.14",
      "",
      "a\x01" "b\xE2\x80\x8B" "c\x7F" "d",                         // control and format characters
  };
  return texts;
}

// Both lists run parallel to the texts handed to reference_ids: entry i holds the ids of text i,
// once with the markers of the post-processor and once without.
struct ReferenceIds {
  std::vector<std::vector<std::uint32_t>> with_special;
  std::vector<std::vector<std::uint32_t>> without_special;
};

// Runs the reference implementation, or explains why it cannot.
std::optional<ReferenceIds> reference_ids(const fs::path& tokenizer, const std::vector<std::string>& texts,
                                          std::string& why_not) {
  const fs::path modules = fs::path(TOLVAR_SOURCE_DIR) / "tests/tools/node_modules";
  // A missing program or package is reported through `why_not` and lets the caller skip, so the
  // suite can also run on a machine without Node.
  if (!platform::find_on_path("node")) {
    why_not = "node is not on PATH";
    return std::nullopt;
  }
  if (!fs::exists(modules / "@huggingface/tokenizers/package.json")) {
    why_not = "@huggingface/tokenizers is not installed in tests/tools (npm install there)";
    return std::nullopt;
  }
  test_support::TempDir dir;
  const fs::path texts_file = dir.path() / "texts.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script starts to read it.
  std::ofstream(texts_file, std::ios::binary) << json(texts).dump();
  platform::SpawnOptions options;
  options.program = "node";
  // The script gets the module directory, the tokenizer definition and the text list, in that
  // order.
  options.args = {(fs::path(TOLVAR_FIXTURES_DIR) / "embed/tokenizer_ids.mjs").string(), modules.string(),
                  tokenizer.string(), texts_file.string()};
  options.env = {{"HOME", dir.path().string()}};
  const platform::CollectedRun run =
      platform::run_collected(options, platform::Deadline::after(std::chrono::seconds(60)));
  // Unlike a missing program, a reference run that starts and then fails is a test failure. The
  // caller still skips the rest, but googletest reports the test as failed, because a failure
  // outweighs a skip.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  if (run.exit_code != 0) {
    why_not = "the reference run failed";
    return std::nullopt;
  }
  // at() throws when a list is missing, so a changed script output cannot pass as an empty result.
  const json parsed = json::parse(run.out);
  return ReferenceIds{parsed.at("with_special").get<std::vector<std::vector<std::uint32_t>>>(),
                      parsed.at("without_special").get<std::vector<std::vector<std::uint32_t>>>()};
}

struct CrossCheckCase {
  std::string fixture;
  // These go through json::dump too and so must be well-formed UTF-8. Ill-formed input has its own
  // test further down.
  std::vector<std::string> extra_texts;  // beyond the common ones
};

// googletest finds this by argument-dependent lookup. Without it a failing case would be printed
// as a dump of the struct's raw bytes.
void PrintTo(const CrossCheckCase& param, std::ostream* out) { *out << param.fixture; }

class TokenizerCrossCheck : public ::testing::TestWithParam<CrossCheckCase> {};

TEST_P(TokenizerCrossCheck, IdsEqualTheReferenceImplementation) {
  const CrossCheckCase& param = GetParam();
  std::vector<std::string> texts = common_texts();
  texts.insert(texts.end(), param.extra_texts.begin(), param.extra_texts.end());
  std::string why_not;
  const std::optional<ReferenceIds> expected = reference_ids(fixture(param.fixture), texts, why_not);
  // GTEST_SKIP returns from the test body, so `expected` is known to hold a value from here on.
  if (!expected) GTEST_SKIP() << "no reference tokenizer: " << why_not;

  const Tokenizer tokenizer = load(param.fixture);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Encoding with = tokenizer.encode(texts[i], true);
    const Encoding without = tokenizer.encode(texts[i], false);
    // Dumping the text as JSON escapes control characters, which would otherwise be invisible in
    // the failure message.
    EXPECT_EQ(with.ids, expected->with_special[i]) << "text: " << json(texts[i]).dump();
    EXPECT_EQ(without.ids, expected->without_special[i]) << "text: " << json(texts[i]).dump();
    // These fixtures pad nothing and encode a single text, so the mask is all ones and the type
    // ids are all zeros, one for each id.
    EXPECT_EQ(with.attention_mask, std::vector<std::uint32_t>(with.ids.size(), 1));
    EXPECT_EQ(with.type_ids, std::vector<std::uint32_t>(with.ids.size(), 0));
    EXPECT_EQ(with.tokens.size(), with.ids.size());
  }
}

// The extra texts place special tokens both with and without spaces around them, because a token
// may absorb neighbouring whitespace and must also be found inside a word. "[mask] [Mask]" differs
// from the token in case alone.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, TokenizerCrossCheck,
    ::testing::Values(
        CrossCheckCase{"bert_wordpiece.json", {"[CLS] hello [MASK] world [SEP]", "hello[MASK]world", "[mask] [Mask]"}},
        CrossCheckCase{"roberta_bpe.json",
                       {"the <mask> fox", "the<mask>fox", "hello   <mask>   world", "<s>tokens</s><pad>",
                        "it's we're they'll I'd", "tabs\tand  double  spaces "}},
        CrossCheckCase{"xlmr_unigram.json",
                       {"\xEF\xAC\x81ne \xE2\x91\xA0\xEF\xBC\xA1\xEF\xBD\x82 e\xCC\x81t\xE3\x80\x80space",  // mapped chars
                        "the <mask> fox", "the<mask>fox", "<s> tokens </s>", "many     spaces   here",
                        "\xE2\x96\x81" "already marked"}}),
    [](const ::testing::TestParamInfo<CrossCheckCase>& info) {
      // googletest allows just letters, digits and underscores in these names, so everything from
      // the dot on is cut: "bert_wordpiece.json" becomes "bert_wordpiece".
      return info.param.fixture.substr(0, info.param.fixture.find('.'));
    });

// Variants of the fixtures, one component changed each, checked the same way.
struct VariantCase {
  // Doubles as the googletest name, so it must be unique in the list and made of letters, digits
  // and underscores.
  std::string name;
  std::string fixture;
  // Edits the parsed fixture in place. The whole changed definition then goes to both
  // implementations.
  std::function<void(json&)> change;
  std::vector<std::string> extra_texts;
};

void PrintTo(const VariantCase& param, std::ostream* out) { *out << param.name; }

class TokenizerVariantCrossCheck : public ::testing::TestWithParam<VariantCase> {};

TEST_P(TokenizerVariantCrossCheck, IdsEqualTheReferenceImplementation) {
  const VariantCase& param = GetParam();
  json definition = fixture_json(param.fixture);
  param.change(definition);
  test_support::TempDir dir;
  const fs::path file = dir.path() / "tokenizer.json";
  // The reference reads this file while the tokenizer under test gets the same dump as a string,
  // so both work from identical text. The stream closes at the end of the statement, before the
  // script runs.
  std::ofstream(file, std::ios::binary) << definition.dump();
  std::vector<std::string> texts = common_texts();
  texts.insert(texts.end(), param.extra_texts.begin(), param.extra_texts.end());
  std::string why_not;
  const std::optional<ReferenceIds> expected = reference_ids(file, texts, why_not);
  if (!expected) GTEST_SKIP() << "no reference tokenizer: " << why_not;

  const Tokenizer tokenizer = Tokenizer::from_json(definition.dump());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(tokenizer.encode(texts[i], true).ids, expected->with_special[i]) << "text: " << json(texts[i]).dump();
    EXPECT_EQ(tokenizer.encode(texts[i], false).ids, expected->without_special[i]) << "text: " << json(texts[i]).dump();
  }
}

json byte_pieces() {
  json pieces = json::array();
  // The pieces come in byte order, so byte b ends up b places after the first one once they are
  // appended to a vocabulary. ByteFallbackSpellsUnknownPiecesAsBytes computes an id from that.
  for (int b = 0; b < 256; ++b) {
    char name[8];
    // "<0xFF>" takes six characters and the terminator, so the buffer of eight is large enough for
    // each byte.
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    pieces.push_back(json::array({name, -20.0}));
  }
  return pieces;
}

// nlohmann turns a brace list into an object when each element is a pair led by a string, and into
// an array otherwise. That is why lists of objects carry one more pair of braces than objects do.
INSTANTIATE_TEST_SUITE_P(
    Variants, TokenizerVariantCrossCheck,
    ::testing::Values(
        VariantCase{"bert_whitespace", "bert_wordpiece.json",
                    [](json& d) { d["pre_tokenizer"] = {{"type", "Whitespace"}}; }, {"don't stop_here x2"}},
        VariantCase{"bert_split_digits", "bert_wordpiece.json",
                    [](json& d) {
                      // The steps run in order: words are cut at whitespace first, then each digit
                      // is split off, so "abc123def" gives "abc", "1", "2", "3" and "def".
                      d["pre_tokenizer"] = {{"type", "Sequence"},
                                            {"pretokenizers",
                                             {{{"type", "WhitespaceSplit"}},
                                              {{"type", "Digits"}, {"individual_digits", true}}}}};
                    },
                    {"abc123def 4.5%"}},
        VariantCase{"bert_regex_split", "bert_wordpiece.json",
                    [](json& d) {
                      // The pattern matches whitespace runs and single punctuation marks, and
                      // Removed drops both. "one, two" leaves just the two words, with no token
                      // for the comma.
                      d["pre_tokenizer"] = {{"type", "Split"},
                                            {"pattern", {{"Regex", "\\s+|[,.!?]"}}},
                                            {"behavior", "Removed"},
                                            {"invert", false}};
                    },
                    {}},
        VariantCase{"bert_normalizer_sequence", "bert_wordpiece.json",
                    [](json& d) {
                      // The order carries meaning. NFD parts the accents from their letters so
                      // that StripAccents can remove them, and Replace comes after Lowercase, so
                      // "FOX" in the extra text becomes "fox" and then "dog".
                      d["normalizer"] = {{"type", "Sequence"},
                                         {"normalizers",
                                          {{{"type", "NFD"}},
                                           {{"type", "StripAccents"}},
                                           {{"type", "Lowercase"}},
                                           {{"type", "Strip"}, {"strip_left", true}, {"strip_right", true}},
                                           {{"type", "Replace"}, {"pattern", {{"String", "fox"}}}, {"content", "dog"}},
                                           {{"type", "NFC"}}}}};
                    },
                    {"\xC3\x85ngstr\xC3\xB6m FOX", "\xC4\xB0stanbul \xCE\xA3\xCE\x91\xCE\xA3"}},
        VariantCase{"bert_nfkd_no_accents_kept", "bert_wordpiece.json",
                    [](json& d) {
                      // Lower-casing is on but accents stay. The flag is written out as false
                      // because a null there would follow the lower-casing setting.
                      d["normalizer"] = {{"type", "BertNormalizer"},
                                         {"clean_text", true},
                                         {"handle_chinese_chars", false},
                                         {"strip_accents", false},
                                         {"lowercase", true}};
                    },
                    {}},
        VariantCase{"bert_bert_processing", "bert_wordpiece.json",
                    [](json& d) {
                      // Each marker is a pair of text and id, and the ids must be those the
                      // vocabulary gives the markers.
                      d["post_processor"] = {{"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}};
                    },
                    {}},
        VariantCase{"bert_added_stripping", "bert_wordpiece.json",
                    [](json& d) {
                      // With lstrip and rstrip the token takes in the whitespace around it.
                      // single_word is off, so it is also found inside "foxyes", and normalized
                      // makes "FOXY" match after lower-casing.
                      d["added_tokens"].push_back({{"id", 900},
                                                   {"content", "foxy"},
                                                   {"single_word", false},
                                                   {"lstrip", true},
                                                   {"rstrip", true},
                                                   {"normalized", true},
                                                   {"special", false}});
                    },
                    {"the foxy   jumps", "foxyes foxy", "FOXY", "a foxy-fox"}},
        VariantCase{"xlmr_prepend_first", "xlmr_unigram.json",
                    [](json& d) { d["pre_tokenizer"]["prepend_scheme"] = "first"; },
                    {"<s>the fox", "the <mask>fox"}},
        VariantCase{"xlmr_prepend_never_no_split", "xlmr_unigram.json",
                    [](json& d) {
                      // Leaves out the word-start marker at the beginning of the text and also
                      // keeps the text in one piece, so the model sees spaces and words together.
                      d["pre_tokenizer"]["prepend_scheme"] = "never";
                      d["pre_tokenizer"]["split"] = false;
                    },
                    {}},
        VariantCase{"xlmr_legacy_add_prefix_space", "xlmr_unigram.json",
                    [](json& d) {
                      // The older form of the file has a boolean in place of the scheme, so the
                      // scheme is erased to make the boolean count. Plain NFKC also replaces the
                      // whole normalizer sequence here.
                      d["pre_tokenizer"].erase("prepend_scheme");
                      d["pre_tokenizer"]["add_prefix_space"] = true;
                      d["normalizer"] = {{"type", "NFKC"}};
                    },
                    {"\xEF\xAC\x81ne \xE2\x91\xA1"}},
        VariantCase{"roberta_prefix_space", "roberta_bpe.json",
                    [](json& d) {
                      d["pre_tokenizer"]["add_prefix_space"] = true;
                      // The ByteLevel step concerns offsets, so the markers around the ids come
                      // from the RobertaProcessing step after it.
                      d["post_processor"] = {{"type", "Sequence"},
                                             {"processors",
                                              {{{"type", "ByteLevel"}, {"trim_offsets", true}},
                                               {{"type", "RobertaProcessing"},
                                                {"sep", {"</s>", 2}},
                                                {"cls", {"<s>", 0}},
                                                {"trim_offsets", true},
                                                {"add_prefix_space", true}}}}};
                    },
                    {}},
        VariantCase{"roberta_ignore_merges", "roberta_bpe.json",
                    [](json& d) { d["model"]["ignore_merges"] = true; }, {}}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

// The reference implementation applies neither truncation nor padding from
// the file, so the expected ids are its plain ids cut and padded here.
TEST(TokenizerTruncationPadding, CutsLongTextsAndPadsShortOnesToTheFixedLength) {
  const std::vector<std::string> texts = {"hello", "the quick brown fox jumps over the lazy dog again and again", ""};
  std::string why_not;
  const std::optional<ReferenceIds> plain = reference_ids(fixture("bert_wordpiece.json"), texts, why_not);
  if (!plain) GTEST_SKIP() << "no reference tokenizer: " << why_not;

  const Tokenizer padded = load("bert_padded.json");  // max_length 8, Fixed 10, pad id 0
  constexpr std::uint32_t cls = 2, sep = 3, pad = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Traced for the long sentence: the body is cut to 6 ids, the two markers make 8, and two pad
    // ids bring it to 10. The empty text gives just the markers and eight pads.
    std::vector<std::uint32_t> body = plain->without_special[i];
    if (body.size() > 6) body.resize(6);  // room for [CLS] and [SEP]
    std::vector<std::uint32_t> expected{cls};
    expected.insert(expected.end(), body.begin(), body.end());
    expected.push_back(sep);
    // Taken before the padding is added, because the attention mask must be 1 for exactly these
    // positions and 0 for the pads.
    const std::size_t real = expected.size();
    expected.resize(10, pad);

    const Encoding got = padded.encode(texts[i], true);
    EXPECT_EQ(got.ids, expected) << texts[i];
    std::vector<std::uint32_t> mask(10, 0);
    std::fill(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(real), 1);
    EXPECT_EQ(got.attention_mask, mask) << texts[i];
    EXPECT_EQ(got.tokens.back(), real < 10 ? "[PAD]" : "[SEP]");

    // Without the markers the whole limit goes to the text.
    const Encoding bare = padded.encode(texts[i], false);
    // No room is kept back for markers, so up to 8 ids of the text survive before the padding to
    // 10.
    std::vector<std::uint32_t> bare_expected = plain->without_special[i];
    if (bare_expected.size() > 8) bare_expected.resize(8);
    bare_expected.resize(10, pad);
    EXPECT_EQ(bare.ids, bare_expected) << texts[i];
  }
}

TEST(TokenizerTruncationPadding, LeftDirectionsKeepTheEndAndPadAtTheStart) {
  json definition = fixture_json("bert_padded.json");
  definition["truncation"]["direction"] = "Left";
  definition["padding"]["direction"] = "Left";
  // With a single text the longest of the batch is the text itself, so padding does no more than
  // round its length up to a multiple of 4.
  definition["padding"]["strategy"] = "BatchLongest";
  definition["padding"]["pad_to_multiple_of"] = 4;
  const Tokenizer tokenizer = Tokenizer::from_json(definition.dump());
  const Tokenizer plain = load("bert_wordpiece.json");

  const std::vector<std::uint32_t> words = plain.encode("the quick brown fox jumps over the lazy dog", false).ids;
  const Encoding cut = tokenizer.encode("the quick brown fox jumps over the lazy dog", true);
  std::vector<std::uint32_t> expected{2};
  // Truncation from the left drops the beginning, so the last six word ids remain. The markers are
  // added around what is left and are never cut.
  expected.insert(expected.end(), words.end() - 6, words.end());
  expected.push_back(3);
  EXPECT_EQ(cut.ids, expected);  // 8 tokens: already a multiple of 4

  // Three tokens are rounded up to 4, and the one pad goes in front, where the mask is 0.
  const Encoding short_text = tokenizer.encode("hello", true);  // [CLS] hello [SEP] -> padded to 4 at the start
  EXPECT_EQ(short_text.ids, (std::vector<std::uint32_t>{0, 2, plain.encode("hello", false).ids.at(0), 3}));
  EXPECT_EQ(short_text.attention_mask, (std::vector<std::uint32_t>{0, 1, 1, 1}));
}

TEST(TokenizerLoad, MergesAsPairsGiveTheSameIdsAsMergesAsStrings) {
  json definition = fixture_json("roberta_bpe.json");
  // Built before the loop below rewrites the merges, so it sees the "left right" form of the list.
  const Tokenizer as_strings = Tokenizer::from_json(definition.dump());
  // Rewrites each entry in place, from "a b" to ["a", "b"]. The cut is at the first space, so
  // neither half may itself contain one.
  for (json& merge : definition["model"]["merges"]) {
    const std::string text = merge.get<std::string>();
    const std::size_t space = text.find(' ');
    merge = json::array({text.substr(0, space), text.substr(space + 1)});
  }
  const Tokenizer as_pairs = Tokenizer::from_json(definition.dump());
  for (const std::string& text : common_texts()) EXPECT_EQ(as_pairs.encode(text, true).ids, as_strings.encode(text, true).ids);
}

TEST(TokenizerLoad, MaxTokenIdCoversVocabularyAndAddedTokens) {
  // The ids of this fixture run from 0 without gaps, and its added tokens lie inside the
  // vocabulary, so the highest id is the size less one.
  EXPECT_EQ(load("bert_wordpiece.json").max_token_id(), fixture_json("bert_wordpiece.json")["model"]["vocab"].size() - 1);
  json definition = fixture_json("bert_wordpiece.json");
  // An id far beyond the vocabulary: the maximum must follow it even though the ids between are
  // unused.
  definition["added_tokens"].push_back({{"id", 5000}, {"content", "<extra>"}, {"special", true}, {"normalized", false}});
  const Tokenizer extended = Tokenizer::from_json(definition.dump());
  EXPECT_EQ(extended.max_token_id(), 5000u);
  EXPECT_EQ(extended.encode("hello <extra>", false).ids.back(), 5000u);
}

// The fixture's character map rewrites exactly its own entries.
TEST(TokenizerPrecompiled, CharacterMapRewritesItsEntriesAndKeepsTheRest) {
  // Two spellings that give the same ids prove the rewriting without naming any id, so the checks
  // survive a change of the fixture's vocabulary.
  const Tokenizer tokenizer = load("xlmr_unigram.json");
  // U+FB01 (fi ligature) -> "fi"; full-width "Ａｂ" -> "Ab"; "e" + U+0301 -> "é".
  EXPECT_EQ(tokenizer.encode("\xEF\xAC\x81", false).ids, tokenizer.encode("fi", false).ids);
  EXPECT_EQ(tokenizer.encode("\xEF\xBC\xA1\xEF\xBD\x82", false).ids, tokenizer.encode("Ab", false).ids);
  EXPECT_EQ(tokenizer.encode("cafe\xCC\x81", false).ids, tokenizer.encode("caf\xC3\xA9", false).ids);
  // U+3000 is a space, so it separates words.
  EXPECT_EQ(tokenizer.encode("the\xE3\x80\x80" "fox", false).ids, tokenizer.encode("the fox", false).ids);
  // Not in the map (though NFKC would change it): kept as it is, an unknown piece.
  EXPECT_NE(tokenizer.encode("\xE2\x91\xA1", false).ids, tokenizer.encode("2", false).ids);
}

TEST(TokenizerPrecompiled, MalformedCharacterMapsAreLoadErrors) {
  for (const std::string& charsmap : {std::string("not base64!"), std::string("/////w=="), std::string("AQAAAA==")}) {
    json definition = fixture_json("xlmr_unigram.json");
    // The map sits in the first step of the normalizer sequence, which is where the expected error
    // path with its `[0]` points.
    definition["normalizer"]["normalizers"][0]["precompiled_charsmap"] = charsmap;
    // Caught by hand because the message itself is checked. ADD_FAILURE does not return, so the
    // remaining maps are still tried.
    try {
      (void)Tokenizer::from_json(definition.dump());
      ADD_FAILURE() << "loaded a bad character map " << charsmap;
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find("$.normalizer.normalizers[0].precompiled_charsmap"), std::string::npos)
          << error.what();
    }
  }
}

struct LoadErrorCase {
  std::string name;
  std::string fixture;
  std::function<void(json&)> change;  // null: the text below is loaded as it is
  std::string text;
  // A part of the message is enough. Some rows stop at the open bracket, as in "$.model.merges[",
  // because the index depends on the length of the fixture's list.
  std::string expected_in_message;
};

void PrintTo(const LoadErrorCase& param, std::ostream* out) { *out << param.name; }

class TokenizerLoadError : public ::testing::TestWithParam<LoadErrorCase> {};

TEST_P(TokenizerLoadError, IsAnErrorNamingThePart) {
  const LoadErrorCase& param = GetParam();
  std::string text = param.text;
  // An empty std::function is false, in which case the row's own text is loaded without reading a
  // fixture.
  if (param.change) {
    json definition = fixture_json(param.fixture);
    param.change(definition);
    text = definition.dump();
  }
  try {
    (void)Tokenizer::from_json(text);
    FAIL() << "loaded";
  } catch (const Error& error) {
    // The JSON path may stand in the outer message or in one of the nested causes, so they are
    // joined before the search.
    std::string all = error.message();
    for (const std::string& cause : error.causes()) all += " | " + cause;
    EXPECT_NE(all.find(param.expected_in_message), std::string::npos) << all;
  }
}

// Rows with a fixture change one component of a definition that otherwise loads, so the error can
// come from that change alone. A max_length of 1 fails because the two markers already need 2. The
// last two rows bypass the fixtures: one is cut off in mid-object, and the other is valid JSON of
// the wrong kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizerLoadError,
    ::testing::Values(
        LoadErrorCase{"unsupported_normalizer", "bert_wordpiece.json",
                      [](json& d) { d["normalizer"] = {{"type", "ByteLevel"}}; }, "",
                      "$.normalizer.type: unsupported normalizer type 'ByteLevel'"},
        LoadErrorCase{"unsupported_nested_normalizer", "xlmr_unigram.json",
                      [](json& d) { d["normalizer"]["normalizers"][1] = {{"type", "Fancy"}}; }, "",
                      "$.normalizer.normalizers[1].type: unsupported normalizer type 'Fancy'"},
        LoadErrorCase{"unsupported_pre_tokenizer", "bert_wordpiece.json",
                      [](json& d) { d["pre_tokenizer"] = {{"type", "UnicodeScripts"}}; }, "",
                      "$.pre_tokenizer.type: unsupported pre-tokenizer type 'UnicodeScripts'"},
        LoadErrorCase{"unsupported_model", "bert_wordpiece.json", [](json& d) { d["model"]["type"] = "WordLevel"; }, "",
                      "$.model.type: unsupported model type 'WordLevel'"},
        LoadErrorCase{"unsupported_post_processor", "bert_wordpiece.json",
                      [](json& d) { d["post_processor"] = {{"type", "Mystery"}}; }, "",
                      "$.post_processor.type: unsupported post-processor type 'Mystery'"},
        LoadErrorCase{"bpe_dropout", "roberta_bpe.json", [](json& d) { d["model"]["dropout"] = 0.1; }, "",
                      "$.model.dropout"},
        LoadErrorCase{"missing_model", "bert_wordpiece.json", [](json& d) { d.erase("model"); }, "", "$.model: missing"},
        LoadErrorCase{"missing_vocab", "bert_wordpiece.json", [](json& d) { d["model"].erase("vocab"); }, "",
                      "$.model.vocab: missing"},
        LoadErrorCase{"empty_unigram_vocab", "xlmr_unigram.json", [](json& d) { d["model"]["vocab"] = json::array(); },
                      "", "$.model.vocab: empty vocabulary"},
        LoadErrorCase{"unigram_unk_outside", "xlmr_unigram.json", [](json& d) { d["model"]["unk_id"] = 100000; }, "",
                      "$.model.unk_id"},
        LoadErrorCase{"merge_out_of_vocab", "roberta_bpe.json",
                      [](json& d) { d["model"]["merges"].push_back("qq zz"); }, "", "$.model.merges["},
        LoadErrorCase{"bad_regex", "xlmr_unigram.json",
                      [](json& d) { d["normalizer"]["normalizers"][1]["pattern"]["Regex"] = "(unclosed"; }, "",
                      "$.normalizer.normalizers[1].pattern.Regex"},
        LoadErrorCase{"template_unknown_special", "bert_wordpiece.json",
                      [](json& d) { d["post_processor"]["special_tokens"].erase("[SEP]"); }, "",
                      "special token '[SEP]' missing"},
        LoadErrorCase{"added_id_clash_between_added", "bert_wordpiece.json",
                      [](json& d) {
                        // Neither token clashes with the vocabulary. The second one clashes with
                        // the first, and the message has to name the token already holding the id.
                        d["added_tokens"].push_back({{"id", 4000}, {"content", "<a>"}, {"special", true}});
                        d["added_tokens"].push_back({{"id", 4000}, {"content", "<b>"}, {"special", true}});
                      },
                      "", "id 4000 is already the added token '<a>'"},
        LoadErrorCase{"added_id_clash_with_vocab", "bert_wordpiece.json",
                      [](json& d) { d["added_tokens"][0]["id"] = 7; }, "", "$.added_tokens[0].id"},
        LoadErrorCase{"wrong_type", "bert_wordpiece.json",
                      [](json& d) { d["normalizer"]["lowercase"] = "yes"; }, "", "$.normalizer.lowercase"},
        LoadErrorCase{"truncation_below_markers", "bert_padded.json",
                      [](json& d) { d["truncation"]["max_length"] = 1; }, "", "$.truncation.max_length"},
        LoadErrorCase{"bad_json", "", nullptr, "{\"model\": {", "not valid JSON"},
        LoadErrorCase{"not_an_object", "", nullptr, "[1, 2]", "$: expected an object"}),
    [](const ::testing::TestParamInfo<LoadErrorCase>& info) { return info.param.name; });

TEST(TokenizerEncode, IllFormedUtf8IsEncodedAsReplacementCharacters) {
  for (const char* name : {"bert_wordpiece.json", "roberta_bpe.json", "xlmr_unigram.json"}) {
    const Tokenizer tokenizer = load(name);
    // 0xFF and 0xFE never occur in UTF-8 and give one replacement character each. The lone lead
    // byte 0xC3 gives a third. The last two bytes begin a three-byte character that never ends and
    // together give just one more, so the expected text has two and two.
    const std::string broken = std::string("hello \xFF\xFE world \xC3") + "\xE2\x82";
    const std::string replaced = "hello \xEF\xBF\xBD\xEF\xBF\xBD world \xEF\xBF\xBD\xEF\xBF\xBD";
    EXPECT_EQ(tokenizer.encode(broken, true).ids, tokenizer.encode(replaced, true).ids) << name;
    // The length is passed explicitly, because a string built from the literal alone would end at
    // the first zero byte.
    EXPECT_NO_THROW((void)tokenizer.encode(std::string("\0\0\x80", 3), true)) << name;
  }
}

TEST(TokenizerEncode, ArbitraryBytesNeverCrashTheEncoder) {
  // A fixed start value gives the same byte strings on each run, so a failure can be repeated. The
  // arithmetic is unsigned and wraps around as defined.
  std::uint32_t state = 12345;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  // The padded fixture is in the list so that random input also passes through truncation and
  // padding.
  for (const char* name : {"bert_wordpiece.json", "roberta_bpe.json", "xlmr_unigram.json", "bert_padded.json"}) {
    const Tokenizer tokenizer = load(name);
    for (int round = 0; round < 200; ++round) {
      // Lengths run from 0 to 63, so the empty text can come up as well.
      std::string bytes(next() % 64, '\0');
      // Takes the top byte, since the low bits of such a generator repeat after a short period.
      for (char& byte : bytes) byte = static_cast<char>(next() >> 24);
      const Encoding encoding = tokenizer.encode(bytes, true);
      for (const std::uint32_t id : encoding.ids) EXPECT_LE(id, tokenizer.max_token_id()) << name;
    }
  }
}

TEST(TokenizerEncode, RunawayBacktrackingFailsTheTextInsteadOfHanging) {
  json definition = fixture_json("bert_wordpiece.json");
  definition["pre_tokenizer"] = {
      {"type", "Split"}, {"pattern", {{"Regex", "(a+)+$"}}}, {"behavior", "Isolated"}, {"invert", false}};
  const Tokenizer tokenizer = Tokenizer::from_json(definition.dump());
  EXPECT_THROW((void)tokenizer.encode(std::string(40, 'a') + "!", true), Error);
  // The same tokenizer still works after the failed text, and on input that matches at once the
  // pattern costs nothing unusual.
  EXPECT_EQ(tokenizer.encode("aaa", false).tokens, (std::vector<std::string>{"a", "##a", "##a"}));
}

TEST(TokenizerLoad, DeeplyNestedSequencesAreALoadError) {
  std::string nested;
  // Put together as text, because dumping a json value nested this deep would itself recurse once
  // per level. The load must refuse it with an Error before its own recursion uses up the stack.
  for (int depth = 0; depth < 100000; ++depth) nested += R"({"type": "Sequence", "normalizers": [)";
  nested += R"({"type": "Lowercase"})";
  for (int depth = 0; depth < 100000; ++depth) nested += "]}";
  const std::string model = fixture_json("bert_wordpiece.json")["model"].dump();
  EXPECT_THROW((void)Tokenizer::from_json(R"({"model": )" + model + R"(, "normalizer": )" + nested + "}"), Error);
}

TEST(TokenizerEncode, UnknownPieceWithoutAnUnknownTokenIsAnError) {
  json definition = fixture_json("xlmr_unigram.json");
  // A null unknown id is allowed at load time. It becomes an error when a text holds a piece the
  // vocabulary lacks, so known words still encode.
  definition["model"]["unk_id"] = nullptr;
  const Tokenizer tokenizer = Tokenizer::from_json(definition.dump());
  EXPECT_FALSE(tokenizer.encode("the fox", true).ids.empty());
  EXPECT_THROW((void)tokenizer.encode("the \xF0\x9F\x98\x80", true), Error);
}

TEST(TokenizerEncode, ManyThreadsGetTheIdsOfOneThread) {
  for (const char* name : {"bert_wordpiece.json", "roberta_bpe.json", "xlmr_unigram.json"}) {
    // One const tokenizer serves all eight threads, so encode must not change shared state without
    // synchronisation.
    const Tokenizer tokenizer = load(name);
    std::vector<std::vector<std::uint32_t>> expected;
    for (const std::string& text : common_texts()) expected.push_back(tokenizer.encode(text, true).ids);
    // One counter per thread, so the threads need no lock among themselves. The values are read
    // after the joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
      // `t` is copied because the loop changes it while the thread runs. The rest is captured by
      // reference and outlives the threads, which are joined in the same scope.
      threads.emplace_back([&, t] {
        for (int round = 0; round < 20; ++round) {
          for (std::size_t i = 0; i < expected.size(); ++i) {
            if (tokenizer.encode(common_texts()[i], true).ids != expected[i]) ++mismatches[t];
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0)) << name;
  }
}


// A WordPiece tokenizer whose vocabulary holds every piece the splits below
// can make, so the tokens show the cuts themselves.
json split_probe(const json& pre_tokenizer) {
  // There are no "##" pieces here, so a word that was not cut as expected cannot be put together
  // from parts. "a-b" left whole, for example, would come out as "[UNK]".
  json vocab = json::object();
  std::uint32_t next = 0;
  for (const char* piece : {"[UNK]", "a", "b", "-", "--", "a-", "-b", "a--", "--b", ".", "a...b", "...", "1", "2", "12"}) {
    // Ids count up in list order, which makes "[UNK]" id 0.
    vocab[piece] = next++;
  }
  return {{"model", {{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"vocab", vocab}}}, {"pre_tokenizer", pre_tokenizer}};
}

struct SplitCase {
  std::string name;
  json pre_tokenizer;
  std::string text;
  // The exact tokens, with no markers among them: the probe has no post-processor, so asking for
  // special tokens adds none.
  std::vector<std::string> tokens;
};

void PrintTo(const SplitCase& param, std::ostream* out) { *out << param.name; }

class TokenizerSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TokenizerSplit, CutsAsTheBehaviourSays) {
  const Tokenizer tokenizer = Tokenizer::from_json(split_probe(GetParam().pre_tokenizer).dump());
  EXPECT_EQ(tokenizer.encode(GetParam().text, true).tokens, GetParam().tokens);
}

// With `invert` the roles are swapped, and the text between the matches is treated as the
// separator.
json split_on_dash(const char* behavior, bool invert = false) {
  return {{"type", "Split"}, {"pattern", {{"String", "-"}}}, {"behavior", behavior}, {"invert", invert}};
}

// In "a--b" the first dash joins "a", but the second has no text between it and the first, so it
// stays alone under MergedWithPrevious. Contiguous instead joins neighbouring matches into "--".
// Inverted and Removed on "a-b" drops "a" and "b" and keeps just the dash.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, TokenizerSplit,
    ::testing::Values(
        SplitCase{"removed", split_on_dash("Removed"), "a-b", {"a", "b"}},
        SplitCase{"isolated", split_on_dash("Isolated"), "a-b", {"a", "-", "b"}},
        SplitCase{"merged_with_previous", split_on_dash("MergedWithPrevious"), "a-b", {"a-", "b"}},
        SplitCase{"merged_with_next", split_on_dash("MergedWithNext"), "a-b", {"a", "-b"}},
        SplitCase{"merged_with_previous_run", split_on_dash("MergedWithPrevious"), "a--b", {"a-", "-", "b"}},
        SplitCase{"contiguous", split_on_dash("Contiguous"), "a--b", {"a", "--", "b"}},
        SplitCase{"inverted_removed", split_on_dash("Removed", true), "a-b", {"-"}},
        SplitCase{"regex_isolated",
                  {{"type", "Split"}, {"pattern", {{"Regex", "-+"}}}, {"behavior", "Isolated"}, {"invert", false}},
                  "a--b",
                  {"a", "--", "b"}},
        // Each punctuation character stands alone, a run included.
        SplitCase{"punctuation_isolated", {{"type", "Punctuation"}, {"behavior", "Isolated"}}, "a...b",
                  {"a", ".", ".", ".", "b"}},
        SplitCase{"punctuation_contiguous", {{"type", "Punctuation"}, {"behavior", "Contiguous"}}, "a...b",
                  {"a", "...", "b"}},
        SplitCase{"digits_runs", {{"type", "Digits"}, {"individual_digits", false}}, "12", {"12"}},
        SplitCase{"digits_each", {{"type", "Digits"}, {"individual_digits", true}}, "12", {"1", "2"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(TokenizerUnigram, ByteFallbackSpellsUnknownPiecesAsBytes) {
  json definition = fixture_json("xlmr_unigram.json");
  // Read before the byte pieces are appended, so it is the id of "<0x00>", and byte b has this id
  // plus b.
  const std::uint32_t first_byte = static_cast<std::uint32_t>(definition["model"]["vocab"].size());
  for (const json& piece : byte_pieces()) definition["model"]["vocab"].push_back(piece);
  definition["model"]["byte_fallback"] = true;
  const Tokenizer tokenizer = Tokenizer::from_json(definition.dump());
  // "H" is no piece: its one byte. U+D55C (3 bytes in UTF-8): three byte tokens.
  const Encoding capital = tokenizer.encode("H", false);
  // The first token is the word-start marker U+2581, which is put in front of the text and has a
  // piece of its own.
  EXPECT_EQ(capital.tokens, (std::vector<std::string>{"\xE2\x96\x81", "<0x48>"}));
  EXPECT_EQ(capital.ids.at(1), first_byte + 0x48);
  EXPECT_EQ(tokenizer.encode("\xED\x95\x9C", false).tokens,
            (std::vector<std::string>{"\xE2\x96\x81", "<0xED>", "<0x95>", "<0x9C>"}));
}

TEST(TokenizerUnigram, NeighbouringUnknownCharactersAreOneUnknownToken) {
  const Tokenizer tokenizer = load("xlmr_unigram.json");
  // Three characters no piece covers, then a known one.
  EXPECT_EQ(tokenizer.encode("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", false).ids, (std::vector<std::uint32_t>{4, 3}));
}

TEST(TokenizerUnigram, ALongRunOfUnknownCharactersIsOneUnknownTokenHoldingTheRun) {
  const Tokenizer tokenizer = load("xlmr_unigram.json");
  // Text without spaces in a script the vocabulary lacks, as one word.
  std::string run;
  // 20000 characters of three bytes each, 60000 bytes in one word, so work that grows with the
  // square of the length would be felt here.
  for (int i = 0; i < 20000; ++i) run += "\xED\x95\x9C";
  const Encoding encoding = tokenizer.encode(run, false);
  EXPECT_EQ(encoding.ids, (std::vector<std::uint32_t>{4, 3}));
  ASSERT_EQ(encoding.tokens.size(), 2u);
  // The token holds the text it covers and not the name of the unknown token.
  EXPECT_EQ(encoding.tokens[1], run);
}

// A hand-made BPE with a continuation prefix and an end-of-word suffix.
json small_bpe() {
  // Characters after the first get "##" and the last one gets "</w>", so "abc" starts as "a",
  // "##b", "##c</w>". The first merge gives "ab", dropping the inner prefix, and the second gives
  // "abc</w>".
  return {{"model",
           {{"type", "BPE"},
            {"unk_token", "<unk>"},
            {"continuing_subword_prefix", "##"},
            {"end_of_word_suffix", "</w>"},
            {"fuse_unk", false},
            {"vocab", {{"<unk>", 0}, {"a", 1}, {"##b", 2}, {"##c</w>", 3}, {"ab", 4}, {"abc</w>", 5}, {"a</w>", 6}}},
            {"merges", {"a ##b", "ab ##c</w>"}}}},
          {"pre_tokenizer", {{"type", "WhitespaceSplit"}}}};
}

TEST(TokenizerBpe, PrefixSuffixUnknownsAndByteFallback) {
  const Tokenizer plain = Tokenizer::from_json(small_bpe().dump());
  EXPECT_EQ(plain.encode("abc a", false).tokens, (std::vector<std::string>{"abc</w>", "a</w>"}));
  // "##d</w>" has no entry and becomes unknown, while the two symbols before it still merge.
  EXPECT_EQ(plain.encode("abd", false).tokens, (std::vector<std::string>{"ab", "<unk>"}));
  // The final "b" is looked up as "##b</w>", which is not in the vocabulary although "##b" is.
  // Together with "x" and "y" that makes three unknowns.
  EXPECT_EQ(plain.encode("axyb", false).ids, (std::vector<std::uint32_t>{1, 0, 0, 0}));

  json fused = small_bpe();
  fused["model"]["fuse_unk"] = true;
  // With fuse_unk the three neighbouring unknowns become a single one.
  EXPECT_EQ(Tokenizer::from_json(fused.dump()).encode("axyb", false).ids, (std::vector<std::uint32_t>{1, 0}));

  json bytes = small_bpe();
  bytes["model"]["continuing_subword_prefix"] = nullptr;
  bytes["model"]["end_of_word_suffix"] = nullptr;
  bytes["model"]["byte_fallback"] = true;
  // Prefix and suffix are gone, so the entries are plain letters. Byte 0x78 is "x", which
  // therefore has a byte token, while "z" has none.
  bytes["model"]["vocab"] = {{"<unk>", 0}, {"a", 1}, {"b", 2}, {"ab", 3}, {"<0x78>", 4}};
  bytes["model"]["merges"] = {"a b"};
  EXPECT_EQ(Tokenizer::from_json(bytes.dump()).encode("axab", false).tokens,
            (std::vector<std::string>{"a", "<0x78>", "ab"}));
  // Without an unknown token a character with no token is dropped, and its
  // neighbours may then merge.
  bytes["model"]["unk_token"] = nullptr;
  // "z" vanishes, "a" and "b" become neighbours, and their merge gives id 3.
  EXPECT_EQ(Tokenizer::from_json(bytes.dump()).encode("azb", false).ids, (std::vector<std::uint32_t>{3}));
}

// The BPE merge rule spelled out: while a neighbouring pair has a merge,
// join the best-ranked one, the leftmost of equal ranks.
std::vector<std::string> merged_by_scanning(const std::string& word, const std::vector<std::pair<std::string, std::string>>& merges) {
  std::map<std::pair<std::string, std::string>, std::size_t> ranks;
  // emplace keeps the first rank if a pair were listed twice, so the earlier merge wins.
  for (std::size_t rank = 0; rank < merges.size(); ++rank) ranks.emplace(merges[rank], rank);
  std::vector<std::string> symbols;
  for (const char c : word) symbols.emplace_back(1, c);
  while (symbols.size() > 1) {
    // Both start at values no real match can have. If `best_at` is still the symbol count after
    // the scan, no merge applies and the word is finished.
    std::size_t best_at = symbols.size();
    std::size_t best_rank = merges.size();
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
      const auto found = ranks.find({symbols[i], symbols[i + 1]});
      // The strict comparison keeps the leftmost pair of equal rank: with a merge of "a" and "a",
      // "aaa" becomes "aa", "a" and not "a", "aa".
      if (found != ranks.end() && found->second < best_rank) {
        best_at = i;
        best_rank = found->second;
      }
    }
    if (best_at == symbols.size()) break;
    // The right symbol is appended to the left one before it is erased. With just the merge of "a"
    // and "b", "abc" turns into "ab", "c" and the next scan stops.
    symbols[best_at] += symbols[best_at + 1];
    symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(best_at) + 1);
  }
  return symbols;
}

TEST(TokenizerBpe, MergesLongAndRandomWordsAsTheRankOrderSays) {
  // Random merges over a three-letter alphabet, applied to random words and
  // to long ones (a long word is where a scan per merge would grow with the
  // square of its length).
  std::mt19937 random(56);
  std::vector<std::string> tokens = {"a", "b", "c"};
  std::vector<std::pair<std::string, std::string>> merges;
  json vocab = {{"a", 0}, {"b", 1}, {"c", 2}};
  std::uniform_int_distribution<int> coin(0, 1);
  // The attempt limit ends the loop even if too few new pairs turn up to reach 40.
  for (int attempt = 0; attempt < 200 && merges.size() < 40; ++attempt) {
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    const std::string left = tokens[pick(random)];
    const std::string right = tokens[pick(random)];
    const std::string joined = left + right;
    // Skips joined tokens of more than eight letters and pairs already listed, so each pair has
    // exactly one rank.
    if (joined.size() > 8 || std::find(merges.begin(), merges.end(), std::make_pair(left, right)) != merges.end()) continue;
    merges.emplace_back(left, right);
    // Different pairs can spell the same token, as "a" + "aa" and "aa" + "a" do. Both merges are
    // kept, but the token gets a single id.
    if (!vocab.contains(joined)) {
      // The id is taken before the token is appended, so it equals its place in `tokens`: the
      // first new one gets 3.
      vocab[joined] = tokens.size();
      tokens.push_back(joined);
    }
  }
  json definition = {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", json::array()}}},
                     {"pre_tokenizer", {{"type", "WhitespaceSplit"}}}};
  for (const auto& [left, right] : merges) definition["model"]["merges"].push_back(left + " " + right);
  const Tokenizer tokenizer = Tokenizer::from_json(definition.dump());

  // In a run of one letter each neighbouring pair has the same rank, so the leftmost rule decides
  // every cut. One length is even and the other odd.
  std::vector<std::string> words = {std::string(700, 'a'), std::string(701, 'b')};
  std::string mixed;
  for (int i = 0; i < 700; ++i) mixed += "abc"[random() % 3];
  words.push_back(mixed);
  for (int i = 0; i < 300; ++i) {
    std::string word;
    const std::size_t length = 1 + random() % 40;
    // About half the letters are "a" and the rest are split between "b" and "c", so runs that
    // merge are common.
    for (std::size_t k = 0; k < length; ++k) word += coin(random) ? 'a' : "bc"[random() % 2];
    words.push_back(word);
  }
  for (const std::string& word : words) {
    // Failure messages show the first 50 letters of a long word at most.
    SCOPED_TRACE(word.size() > 50 ? word.substr(0, 50) + "..." : word);
    EXPECT_EQ(tokenizer.encode(word, false).tokens, merged_by_scanning(word, merges));
  }
}

TEST(TokenizerAddedTokens, SingleWordTokensMatchOnlyWholeWords) {
  json definition = fixture_json("bert_wordpiece.json");
  // Id 900 must not belong to a vocabulary entry, or the load itself would fail as in the case
  // added_id_clash_with_vocab.
  definition["added_tokens"].push_back({{"id", 900},
                                        {"content", "foxy"},
                                        {"single_word", true},
                                        {"lstrip", false},
                                        {"rstrip", false},
                                        {"normalized", true},
                                        {"special", false}});
  const Tokenizer tokenizer = Tokenizer::from_json(definition.dump());
  // Searches the ids and not the tokens, because the id shows that the added token matched and not
  // the same letters as ordinary pieces.
  const auto has_added = [&](const std::string& text) {
    const std::vector<std::uint32_t> ids = tokenizer.encode(text, false).ids;
    return std::find(ids.begin(), ids.end(), 900u) != ids.end();
  };
  EXPECT_TRUE(has_added("a foxy fox"));
  EXPECT_TRUE(has_added("FOXY"));        // matched in the lower-cased text
  EXPECT_TRUE(has_added("(foxy)"));      // punctuation is no word character
  EXPECT_FALSE(has_added("foxyes"));
  EXPECT_FALSE(has_added("unfoxy"));
  // The underscore counts as a word character, so "foxy" is not a whole word here, although the
  // parentheses above did not prevent a match.
  EXPECT_FALSE(has_added("foxy_1"));
}

TEST(TokenizerWordPiece, LongWordsAndMissingPiecesAreTheUnknownToken) {
  const Tokenizer tokenizer = load("bert_wordpiece.json");  // words of at most 20 characters
  // The longest piece that fits is taken first, "jump", and the rest is then looked up with the
  // "##" prefix.
  EXPECT_EQ(tokenizer.encode("jumps", false).tokens, (std::vector<std::string>{"jump", "##s"}));
  // One character over the limit. The word would otherwise split into "a" and "##a" pieces, which
  // this vocabulary has.
  EXPECT_EQ(tokenizer.encode(std::string(21, 'a'), false).tokens, (std::vector<std::string>{"[UNK]"}));
  // The euro sign has no piece, so the whole word is unknown and the "jump" already matched is
  // dropped with it.
  EXPECT_EQ(tokenizer.encode("jump\xE2\x82\xAC", false).tokens, (std::vector<std::string>{"[UNK]"}));
}

}  // namespace
}  // namespace tolvar::knowledge::embed
