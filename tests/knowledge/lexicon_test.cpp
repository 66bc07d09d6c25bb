#include "knowledge/lexicon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge {
namespace {

using Words = std::vector<std::string_view>;

TEST(Lexicon, ReadsHeadwordsAndPassesOverWhatIsNotALine) {
  // Out of order, a comment, a CRLF line, a line without a tab, an empty
  // headword, a word without English, and a headword given twice.
  const Lexicon lexicon(
      "# a comment\t with a tab\n"
      "缓存\tcache buffer\r\n"
      "回滚\trollback\n"
      "no tab here\n"
      "\torphan\n"
      "空的\t  \n"
      "回滚\tsecond line\n"
      "分页\tpaginate  pagination");
  EXPECT_EQ(lexicon.english_of("缓存"), (Words{"cache", "buffer"}));
  EXPECT_EQ(lexicon.english_of("回滚"), (Words{"rollback"}));
  EXPECT_EQ(lexicon.english_of("分页"), (Words{"paginate", "pagination"}));
  EXPECT_EQ(lexicon.english_of("空的"), Words{});
  EXPECT_EQ(lexicon.english_of(""), std::nullopt);
  EXPECT_EQ(lexicon.english_of("# a comment"), std::nullopt);
  EXPECT_EQ(lexicon.english_of("no tab here"), std::nullopt);
  EXPECT_EQ(lexicon.english_of("缓"), std::nullopt);
  EXPECT_EQ(lexicon.longest_headword(), 2u);
  EXPECT_TRUE(Lexicon("").empty());
}

TEST(TranslateCjk, LongestWordsFromTheLeftWithTheirStems) {
  const Lexicon lexicon(
      "数据\tdata\n"
      "数据库\tdatabase\n"
      "库存\tinventory\n"
      "回滚\troll rollback\n"
      "分页\tpaginate pagination\n"
      "慢\tslow\n"
      "打印\tprint\n"
      "打印机\t\n");
  struct Case {
    std::string_view query;
    std::vector<Translation> expected;
  };
  const std::vector<Case> cases{
      // The longer word wins, and the next word starts after it (not 库存).
      {"数据库存", {{0, 3, {"databas"}}}},
      // Positions count code points, ASCII included; separate runs apart.
      {"db 回滚 and 分页", {{3, 2, {"roll", "rollback"}}, {10, 2, {"pagin"}}}},
      // A single character is never translated alone; unknown ones are passed over.
      {"很慢", {}},
      {"查询回滚", {{2, 2, {"roll", "rollback"}}}},
      {"回滚回滚", {{0, 2, {"roll", "rollback"}}, {2, 2, {"roll", "rollback"}}}},
      {"rollback only", {}},
      // A word without English is still a word: its first two characters are
      // not read as another.
      {"打印机回滚", {{0, 3, {}}, {3, 2, {"roll", "rollback"}}}},
      {"打印回滚", {{0, 2, {"print"}}, {2, 2, {"roll", "rollback"}}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(translate_cjk(c.query, lexicon), c.expected) << c.query;
}

TEST(TranslateCjk, IllFormedTextSeparatesRuns) {
  const Lexicon lexicon("回滚\trollback\n");
  // The bad byte becomes one replacement character between the two halves.
  EXPECT_TRUE(translate_cjk("回\xff滚", lexicon).empty());
  EXPECT_EQ(translate_cjk("\xff回滚", lexicon), (std::vector<Translation>{{1, 2, {"rollback"}}}));
}

// The program's own table is linked in and read whole: everyday words of
// software work find the English the corpus uses for them.
TEST(ShippedLexicon, TranslatesEverydayTechnicalWords) {
  const Lexicon& lexicon = zh_en_lexicon();
  ASSERT_FALSE(lexicon.empty());
  struct Case {
    std::string_view headword;
    std::string_view english;
  };
  for (const Case& c : {Case{"回滚", "rollback"}, Case{"数据库", "database"}, Case{"缓存", "cache"},
                        Case{"部署", "deploy"}, Case{"分页", "pagination"}}) {
    const Words words = lexicon.english_of(c.headword).value_or(Words{});
    EXPECT_NE(std::find(words.begin(), words.end(), c.english), words.end()) << c.headword;
  }
}

}  // namespace
}  // namespace tolvar::knowledge
