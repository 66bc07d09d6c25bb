#include "knowledge/question_words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "knowledge/tokenizer.hpp"

namespace tolvar::knowledge {
namespace {

TEST(WithoutQuestionWords, CutsWhatOnlyAsksAndKeepsWhatTheQueryIsAbout) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"值班轮换和交接班怎么安排", "值班轮换和交接班 安排"},
      {"缓存击穿怎么办", "缓存击穿 "},
      {"要不要停服", " 停服"},
      {"是否需要分页吗", "  分页 "},
      {"做一个登录页", " 登录页"},
      // Adverbs of time, frequency and degree say how, never what.
      {"测试老是突然变红", "测试  变红"},
      {"上线以后越来越慢", "上线  慢"},
      // Content words that hold a particle stay whole.
      {"了解备份还原", "了解备份还原"},
      {"还款失败了", "还款失败 "},
      // Text that is not Chinese is kept byte for byte, ill-formed bytes too.
      {"How do I 做 SSR?", "How do I 做 SSR?"},
      {"ab\xff怎么", "ab\xff "},
      {"", ""},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(without_question_words(query), expected) << query;
}

// A character on either side of a cut word no longer pairs across it: "么安"
// is no term of the query any more.
TEST(WithoutQuestionWords, NoPairSpansACutWord) {
  const std::vector<std::string> terms = tokenize_text(without_question_words("交接怎么安排"));
  for (const char* pair : {"接怎", "怎么", "么安", "接安"})
    EXPECT_EQ(std::count(terms.begin(), terms.end(), pair), 0) << pair;
  EXPECT_EQ(std::count(terms.begin(), terms.end(), "安排"), 1);
}

}  // namespace
}  // namespace tolvar::knowledge
