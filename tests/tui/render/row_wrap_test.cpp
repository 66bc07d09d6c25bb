#include "tui/render/row_wrap.hpp"

#include <gtest/gtest.h>

#include "spans_text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::render {
namespace {

using testing::texts;
using toolkit::Color;
using toolkit::Span;

std::vector<std::string> wrap(const std::string& text, std::size_t width, std::size_t indent = 0) {
  return texts(wrap_spans({Span(text)}, width, indent, std::nullopt, std::nullopt));
}

TEST(RowWrap, WrapsAtWordsAndCharactersByDisplayWidth) {
  struct Case {
    std::string text;
    std::size_t width;
    std::size_t indent;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"hello world", 5, 0, {"hello", "world"}},
      {"hello world", 8, 0, {"hello ", "world"}},
      {"hello world", 8, 2, {"hello ", "  world"}},
      // A word longer than the room breaks character by character.
      {"ab /very/long/path", 6, 2, {"ab /ve", "  ry/l", "  ong/", "  path"}},
      // A word that fits a continuation row moves there whole.
      {"abc defgh", 6, 1, {"abc ", " defgh"}},
      // Chinese breaks between any two characters; a wide character never straddles the edge.
      {"中文字符", 5, 0, {"中文", "字符"}},
      {"a中文", 4, 0, {"a中", "文"}},
      {"", 10, 0, {""}},
      // Indent at or past the width leaves one column; at width 1 no indent.
      {"abcd", 3, 9, {"abc", "  d"}},
      {"ab", 1, 5, {"a", "b"}},
      // Spaces at a wrap point vanish; leading spaces of the first row stay.
      {"  ab  cd", 4, 0, {"  ab", "cd"}},
      // Tabs are one space; control characters disappear.
      {"a\tb\x1b\r\nc", 10, 0, {"a bc"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrap(c.text, c.width, c.indent), c.rows) << c.text << " @" << c.width;
  }
}

TEST(RowWrap, CjkAndLongWordsUnderAHangingIndent) {
  struct Case {
    std::string text;
    std::size_t width;
    std::size_t indent;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // The continuation is narrower by the indent: a wide character that
      // would fit the first row's width does not fit the later ones.
      {"中文字符测试", 6, 2, {"中文字", "  符测", "  试"}},
      {"· 用 tolvar 运行，然后继续", 10, 2, {"· 用 ", "  tolvar ", "  运行，然", "  后继续"}},
      {"· a booking site for a yoga studio", 16, 2, {"· a booking site", "  for a yoga ", "  studio"}},
      {"see https://example.com/a/very/long/path now", 12, 4,
       {"see https://", "    example.", "    com/a/ve", "    ry/long/", "    path now"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> rows = wrap(c.text, c.width, c.indent);
    EXPECT_EQ(rows, c.rows) << c.text << " @" << c.width;
    for (const std::string& row : rows) EXPECT_LE(toolkit::display_width(row), c.width) << c.text;
  }
}

TEST(RowWrap, FillPadsEveryRowAndIndentColourDrawsABar) {
  const Color fill = Color::hex(0x102030);
  const auto empty = wrap_spans({}, 4, 0, std::nullopt, fill);
  ASSERT_EQ(empty.size(), 1U);
  ASSERT_EQ(empty[0].size(), 1U);
  EXPECT_EQ(empty[0][0].content, "    ");
  EXPECT_EQ(empty[0][0].style.bg, fill);

  // The wide character leaves the last column empty, then filled.
  const auto wide = wrap_spans({Span("ab中")}, 3, 0, std::nullopt, fill);
  EXPECT_EQ(texts(wide), (std::vector<std::string>{"ab ", "中 "}));

  const Color bar = Color::hex(0xABCDEF);
  for (const auto& [indent, expected] : {std::pair{std::size_t{1}, std::string("▎")}, {std::size_t{3}, std::string("▎  ")}}) {
    const auto rows = wrap_spans({Span("aaaa bbbb")}, 6, indent, bar, std::nullopt);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1][0].content, "▎");
    EXPECT_EQ(rows[1][0].style.fg, bar);
    std::string prefix;
    for (std::size_t i = 0; i + 1 < rows[1].size(); ++i) prefix += rows[1][i].content;
    EXPECT_EQ(prefix, expected);
  }
}

TEST(RowWrap, JoinsCharactersOfOneStyleAndCombiningMarksTheirLetter) {
  const toolkit::Style red = toolkit::fg(Color::hex(0xFF0000));
  const toolkit::Style blue = toolkit::fg(Color::hex(0x0000FF));
  const auto rows = wrap_spans({Span("ab", red), Span("c", red), Span("e", blue), Span("\u0301", red), Span("x", blue)},
                               20, 0, std::nullopt, std::nullopt);
  ASSERT_EQ(rows.size(), 1U);
  ASSERT_EQ(rows[0].size(), 3U);
  EXPECT_EQ(rows[0][0].content, "abc");
  EXPECT_EQ(rows[0][1].content, "e\u0301");
  EXPECT_EQ(rows[0][1].style, blue);
  EXPECT_EQ(rows[0][2].content, "x");
}

TEST(RowWrap, IndentedLinesCarryContinuationFlags) {
  const std::vector<IndentedLine> lines{
      {{Span("aaaa bbbb")}, 0, std::nullopt, std::nullopt},
      {{Span("c")}, 0, std::nullopt, std::nullopt},
      {{Span("dddd eeee ffff")}, 0, std::nullopt, std::nullopt},
  };
  const WrappedRows wrapped = wrap_indented_lines(lines, 5);
  EXPECT_EQ(texts(wrapped.rows), (std::vector<std::string>{"aaaa ", "bbbb", "c", "dddd ", "eeee ", "ffff"}));
  EXPECT_EQ(wrapped.continues, (std::vector<bool>{false, true, false, false, true, true}));
}

}  // namespace
}  // namespace tolvar::tui::render
