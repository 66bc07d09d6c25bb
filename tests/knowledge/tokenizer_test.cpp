#include "knowledge/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvar::knowledge {
namespace {

using Tokens = std::vector<std::string>;

struct TokenCase {
  std::string input;
  Tokens expected;
};

class TokenizeText : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeText, GivesTheTermsInTextOrder) {
  EXPECT_EQ(tokenize_text(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeText,
    ::testing::Values(
        // Words, CJK unigrams and bigrams interleaved in text order.
        TokenCase{"Rust的API接口x9", {"rust", "的", "api", "接", "接口", "口", "x9"}},
        TokenCase{"知识库", {"知", "知识", "识", "识库", "库"}},
        TokenCase{"中", {"中"}},
        // Single letters, punctuation and non-ASCII letters only separate.
        TokenCase{"a b c", {}}, TokenCase{"—", {}}, TokenCase{"été", {}}, TokenCase{"", {}},
        TokenCase{"Café", {"caf"}}, TokenCase{"JSON json", {"json", "json"}},
        TokenCase{"x", {}}, TokenCase{"x1", {"x1"}}, TokenCase{"A.B", {}},
        TokenCase{"snake_case", {"snake", "case"}}, TokenCase{"don't", {"don"}}, TokenCase{"2024", {"2024"}},
        // A word ends before the CJK character that follows it.
        TokenCase{"API接", {"api", "接"}},
        // Hiragana, katakana and Hangul syllables are CJK.
        TokenCase{"あいう", {"あ", "あい", "い", "いう", "う"}},
        TokenCase{"カナ", {"カ", "カナ", "ナ"}},
        TokenCase{"한국", {"한", "한국", "국"}},
        // Extension A and the compatibility ideographs are CJK too.
        TokenCase{"\xE3\x90\x80\xEF\xA4\x80", {"\xE3\x90\x80", "\xE3\x90\x80\xEF\xA4\x80", "\xEF\xA4\x80"}},
        // A character from U+20000 up, full-width Latin and CJK punctuation
        // only separate.
        TokenCase{"\xF0\xA0\x80\x80\xF0\xA0\x80\x80", {}}, TokenCase{"ＡＢ", {}},
        TokenCase{"中，文", {"中", "文"}}, TokenCase{"中 文", {"中", "文"}},
        // Ill-formed UTF-8 separates like punctuation.
        TokenCase{"ab\xFF" "cd", {"ab", "cd"}}, TokenCase{"中\xFF文", {"中", "文"}},
        TokenCase{"ab\xE4\xB8", {"ab"}}));

TEST(TokenizeText, TokenEndingTheTextIsKept) {
  EXPECT_EQ(tokenize_text("see JSON"), (Tokens{"see", "json"}));
  EXPECT_EQ(tokenize_text("version v2"), (Tokens{"version", "v2"}));
}

// Inflected forms of one English word meet: plurals, -ing and -ed forms fold
// to one stem, in the index and in the query alike; words that differ stay
// apart, and CJK text is not touched.
TEST(TokenizeText, EnglishWordsFoldToTheirStems) {
  const std::vector<std::pair<std::string, std::string>> same{
      {"screens", "screen"},   {"overselling", "oversell"}, {"changelogs", "changelog"},
      {"Retries", "retry"},    {"migrated", "migrating"},   {"deployments", "deployment"},
      {"caching", "cached"},   {"indexes", "index"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(tokenize_text(a), tokenize_text(b)) << a << " / " << b;
  const std::vector<std::pair<std::string, std::string>> apart{
      {"cache", "cash"}, {"test", "text"}, {"api", "app"}, {"rollout", "rollback"}};
  for (const auto& [a, b] : apart) EXPECT_NE(tokenize_text(a), tokenize_text(b)) << a << " / " << b;
  EXPECT_EQ(tokenize_text("缓存screens"), (Tokens{"缓", "缓存", "存", stem_word("screens")}));
  // A token longer than any word is no word to stem.
  const std::string long_token = std::string(60, 'a') + "ings";
  EXPECT_EQ(stem_word(long_token + "s"), long_token + "s");
}

TEST(CjkTrigrams, GivesOverlappingRunsOfThreeCjkCharacters) {
  EXPECT_EQ(cjk_trigrams("向量检索"), (Tokens{"向量检", "量检索"}));
  EXPECT_EQ(cjk_trigrams("一二三四五").size(), 3u);
  EXPECT_EQ(cjk_trigrams("知识库"), (Tokens{"知识库"}));
}

TEST(CjkTrigrams, NeverSpansANonCjkCharacter) {
  EXPECT_TRUE(cjk_trigrams("向量 检索").empty());
  EXPECT_TRUE(cjk_trigrams("知识").empty());
  EXPECT_TRUE(cjk_trigrams("abc").empty());
  EXPECT_TRUE(cjk_trigrams("").empty());
  EXPECT_EQ(cjk_trigrams("a知识库b向量"), (Tokens{"知识库"}));
  EXPECT_TRUE(cjk_trigrams("知\xFF识库").empty());
}

TEST(IsCjk, CoversExactlyTheFiveRanges) {
  for (const char32_t c : {U'\u4E00', U'\u9FFF', U'\u3400', U'\u4DBF', U'\uF900', U'\uFAFF', U'\u3040', U'\u30FF',
                           U'\uAC00', U'\uD7AF'})
    EXPECT_TRUE(is_cjk(c)) << static_cast<unsigned>(c);
  for (const char32_t c : {U'\u4DFF', U'\uA000', U'\u33FF', U'\uF8FF', U'\uFB00', U'\u303F', U'\u3100', U'\uABFF',
                           U'\uD7B0', U'\U00020000', U'\uFF21', U'\u3002'})
    EXPECT_FALSE(is_cjk(c)) << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace tolvar::knowledge
