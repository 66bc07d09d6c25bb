/*
 * Checks how text is broken into rows and how one row is cut to a width, both measured in display
 * columns. wrap_text is tested on whole strings, including its rules for brackets and closing
 * punctuation. wrap_units works on measured units and returns rows of indices, which unit_rows
 * turns back into text so that its four space rules can be read in a table. A sweep over many
 * widths then checks the Keep rule by its properties instead of by fixed rows.
 */
#include "tui/toolkit/wrap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::toolkit {
namespace {

using Rows = std::vector<std::string>;

// Adding a word must keep the row within the width: "records the" takes 11 columns, and with "
// moves" it would take 17, too many for 14. A Chinese character counts as two columns, so three
// fill a width of 6.
TEST(WrapText, BreaksBetweenWordsByDisplayWidth) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    Rows rows;
  };
  const std::vector<Case> cases{
      {"fits", "records the moves", 40, {"records the moves"}},
      {"a word moves whole", "records the moves", 14, {"records the", "moves"}},
      {"hyphenated word stays", "set color-accent now", 12, {"set", "color-accent", "now"}},
      {"spaces at a break go", "installed   fine", 10, {"installed", "fine"}},
      {"an over-long word breaks", "abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
      {"line feeds end rows", "one\n\ntwo three", 5, {"one", "", "two", "three"}},
      {"CJK breaks between characters", "配置文件已保存", 6, {"配置文", "件已保", "存"}},
      {"CJK next to Latin", "用 /run 开始", 7, {"用 /run", "开始"}},
      {"zero width counts as one", "ab", 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    const Rows rows = wrap_text(c.text, c.width);
    EXPECT_EQ(rows, c.rows) << c.name;
    // A width of 0 is treated as 1, so the bound is raised to match.
    for (const std::string& row : rows) EXPECT_LE(display_width(row), std::max<std::size_t>(c.width, 1)) << c.name;
  }
}

// The rows of `text` by `wrap_units`, one unit per grapheme.
Rows unit_rows(const std::string& text, WrapWidths widths, BreakSpaces spaces) {
  // Units and pieces share their indices, so an index returned by wrap_units also finds the text.
  const std::vector<Grapheme> pieces = graphemes(text);
  std::vector<WrapUnit> units;
  // The ideographic space U+3000 is a break space as well.
  for (const Grapheme& g : pieces) units.push_back(WrapUnit{g.width, g.text == " " || g.text == "\u3000"});
  Rows rows;
  for (const auto& row : wrap_units(units, widths, spaces)) {
    std::string shown;
    // Units that the space rule dropped appear in no row, so they are missing from the rebuilt
    // text too.
    for (std::size_t k : row) shown += pieces[k].text;
    rows.push_back(shown);
  }
  return rows;
}

// No row starts with closing punctuation: it goes with the character or
// word it closes, whatever the width, in every language's punctuation.
TEST(WrapText, NoRowStartsWithClosingPunctuation) {
  struct Case {
    std::string text;
    std::size_t width;
    Rows rows;
  };
  // In the first case six characters would fill all 12 columns and leave "。" to open the next row,
  // so the character before it moves down as well.
  const Case cases[] = {
      {"质量门未通过。", 12, {"质量门未通", "过。"}},
      {"底座，然后运行", 4, {"底", "座，", "然后", "运行"}},
      {"（共 3 条）结束", 8, {"（共 3", "条）结束"}},
      {"用「tolvar」。好", 14, {"用「tolvar」。", "好"}},
      {"done. Next", 5, {"done.", "Next"}},
  };
  for (const Case& c : cases) {
    const Rows rows = wrap_text(c.text, c.width);
    EXPECT_EQ(rows, c.rows) << c.text << " at " << c.width;
    // Starts at the second row, since the first begins with whatever the text begins with.
    for (std::size_t r = 1; r < rows.size(); ++r)
      EXPECT_FALSE(is_closing_punctuation(std::string_view(rows[r]))) << c.text << ": row " << r << " " << rows[r];
  }
}

TEST(WrapText, ABracketedRunThatFitsARowStaysOnOneAndNoRowEndsWithAnOpeningBracket) {
  struct Case {
    std::string text;
    std::size_t width;
    Rows rows;
  };
  // In the English case "(7" would still fit after "start the pipeline ", at 21 of 24 columns. The
  // whole bracketed run takes 19 columns and fits a row of its own, so it moves there unbroken.
  const Case cases[] = {
      {"启动完整的流水线（7 个阶段，3 个关卡）", 24, {"启动完整的流水线", "（7 个阶段，3 个关卡）"}},
      {"内部兜底（演示 / CI），不是底座", 22, {"内部兜底", "（演示 / CI），不是底", "座"}},
      {"start the pipeline (7 phases, 3 gates)", 24, {"start the pipeline", "(7 phases, 3 gates)"}},
      // Longer than a row: it breaks, but its opening bracket goes with what it opens.
      {"打开文件（原生的点击同样可用的说明文字）", 12, {"打开文件（原", "生的点击同样", "可用的说明文", "字）"}},
      {"打开（很长的括号内容在这里）", 8, {"打开（很", "长的括号", "内容在这", "里）"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_text(c.text, c.width), c.rows) << c.text << " at " << c.width;
}

TEST(WrapText, ClosingPunctuationIsKnownInBothWidths) {
  for (const char* mark : {"，", "。", "、", "：", "；", "！", "？", "）", "」", "』", "】", "》", "”", ",", ".", ")"})
    EXPECT_TRUE(is_closing_punctuation(std::string_view(mark))) << mark;
  // Opening brackets and quotes must not count as closing: they belong with what follows them.
  for (const char* other : {"（", "「", "“", "字", "a", " ", "(", ""})
    EXPECT_FALSE(is_closing_punctuation(std::string_view(other))) << other;
}

// The rules differ in what happens to spaces at a break: Drop removes them, Hang keeps those that
// fit the width, Keep loses none, and Carry takes them along with the next word if both fit.
TEST(WrapUnits, EachSpaceRuleAndANarrowerContinuation) {
  using enum BreakSpaces;
  struct Case {
    const char* name;
    std::string text;
    // The first number is the width of the first row, the second that of the rows after it. With
    // {9, 5}, "aaaa bbbbb" needs 10 columns, so the second word moves to a row where 5 is just
    // enough.
    WrapWidths widths;
    BreakSpaces spaces;
    Rows rows;
  };
  // The two Carry cases show the limit: two spaces and "bbb" take 5 columns, so they move together
  // at width 5, while at width 4 the spaces go.
  const std::vector<Case> cases{
      {"drop", "aaa bbb ccc", {7, 7}, Drop, {"aaa bbb", "ccc"}},
      {"hang keeps a space that fits", "aaa bbb ccc", {8, 8}, Hang, {"aaa bbb ", "ccc"}},
      {"hang loses one that does not", "aaa bbb ccc", {7, 7}, Hang, {"aaa bbb", "ccc"}},
      {"keep hangs it past the width", "aaa bbb ccc", {7, 7}, Keep, {"aaa bbb ", "ccc"}},
      {"carry moves the spaces with the word", "aaa  bbb", {5, 5}, Carry, {"aaa", "  bbb"}},
      {"carry drops them when both do not fit", "aaa  bbb", {4, 4}, Carry, {"aaa", "bbb"}},
      {"a narrower continuation moves a word", "aaaa bbbb", {9, 4}, Drop, {"aaaa bbbb"}},
      {"continuation width decides", "aaaa bbbbb cc", {9, 5}, Hang, {"aaaa ", "bbbbb", "cc"}},
      {"an over-long word starts where it stands", "ab cdefghij", {6, 3}, Hang, {"ab cde", "fgh", "ij"}},
      {"CJK breaks between characters", "中文字符测试", {5, 4}, Drop, {"中文", "字符", "测试"}},
      {"CJK with a Latin word", "用 tolvar 运行", {8, 8}, Hang, {"用 ", "tolvar ", "运行"}},
      {"a wide unit wider than the row takes its own", "a中b", {1, 1}, Keep, {"a", "中", "b"}},
      {"keep loses no space at the end", "ab  ", {3, 3}, Keep, {"ab  "}},
      {"keep hangs one space, the rest start the next row", "abc     d", {4, 4}, Keep, {"abc  ", "   d"}},
      {"keep moves the word past spaces that fill a row", "ab    cd", {3, 3}, Keep, {"ab  ", "  ", "cd"}},
      {"hang drops spaces that start a continuation", "ab   cd", {2, 2}, Hang, {"ab", "cd"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unit_rows(c.text, c.widths, c.spaces), c.rows) << c.name;
  }
}

// Rows under Keep must account for every unit, spaces included, so that any position in the text
// can be found again in the rows.
TEST(WrapUnits, KeepPlacesEveryUnitExactlyOnceInOrder) {
  const std::vector<std::string> texts{"hello  world  again", "中文 and English 混合 text", "  lead and trail  ",
                                       "averyveryverylongword and more", "ab      cd       ", "中　　　文"};
  for (const std::string& text : texts) {
    const std::vector<Grapheme> pieces = graphemes(text);
    std::vector<WrapUnit> units;
    for (const Grapheme& g : pieces) units.push_back(WrapUnit{g.width, g.text == " " || g.text == "　"});
    for (std::size_t width = 1; width <= 12; ++width) {
      // Collects the indices across all rows of this width, for the comparison at the end.
      std::vector<std::size_t> seen;
      const auto rows = wrap_units(units, WrapWidths{width, width}, BreakSpaces::Keep);
      // Columns taken by the row above, hanging spaces included.
      std::size_t previous_used = 0;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<std::size_t>& row = rows[r];
        std::size_t used = 0;
        std::size_t last_visible = 0;  // the columns up to the last non-space unit
        std::size_t visible = 0;
        for (std::size_t k : row) {
          // Tested before the unit's own width is added, so used is the column where it starts.
          // With "ab  " at width 3 the second space starts at column 3, which is allowed, and the
          // row ends at 4.
          seen.push_back(k);
          // Each unit starts within the width or on the one cell past it,
          // so a cursor on it has a cell of its own.
          EXPECT_LE(used, width) << text << " @" << width << " row " << r;
          used += units[k].width;
          if (!units[k].space) {
            // Spaces after this point do not raise it, so hanging ones are left out of the width
            // check below.
            last_visible = used;
            ++visible;
          }
        }
        // Only spaces hang past the width, or a unit wider than the row stands alone.
        EXPECT_TRUE(last_visible <= width || visible == 1) << text << " @" << width;
        // A row that wrapping started begins with a space only when the
        // spaces before it filled the row above past its width.
        if (r > 0 && !row.empty() && units[row.front()].space) {
          // Strictly greater: a row that just reaches the width still has room for one hanging
          // space, so that space may not open the next row.
          EXPECT_GT(previous_used, width) << text << " @" << width << " row " << r;
        }
        previous_used = used;
      }
      std::vector<std::size_t> all(units.size());
      for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
      // Comparing with 0, 1, 2 and so on finds a lost, a repeated and a misplaced unit in one
      // check.
      EXPECT_EQ(seen, all) << text << " @" << width;
    }
  }
}

TEST(FitWidth, KeepsWhatFitsAndCutsTheRestWithAnEllipsis) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::string shown;
  };
  // The ellipsis takes one column of the width. At 12, 11 columns of text remain; at 10, the 9
  // columns "internal " lose their trailing space first. In the last case the escape byte goes but
  // the printable rest of the sequence stays.
  const std::vector<Case> cases{
      {"fits exactly", "internal fallback", 17, "internal fallback"},
      {"cut", "internal fallback", 12, "internal fa…"},
      {"no trailing space before the ellipsis", "internal fallback", 10, "internal…"},
      {"a wide character never splits", "门禁检查", 6, "门禁…"},
      {"one column", "abc", 1, "…"},
      {"no room", "abc", 0, ""},
      {"controls are dropped first", "a\x1b[31mb", 10, "a[31mb"},
  };
  for (const Case& c : cases) {
    const std::string shown = fit_width(c.text, c.width);
    EXPECT_EQ(shown, c.shown) << c.name;
    // At most, not exactly: at width 6 two wide characters and the ellipsis take 5 columns, as
    // half a character cannot fill the sixth.
    EXPECT_LE(display_width(shown), c.width) << c.name;
  }
}

}  // namespace
}  // namespace tolvar::tui::toolkit
