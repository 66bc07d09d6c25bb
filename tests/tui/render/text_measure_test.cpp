#include "tui/render/text_measure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace tolvar::tui {
namespace {

struct WidthCase {
  char32_t code_point;
  int width;
  const char* what;
};

TEST(TextMeasure, CharacterWidthsFollowTheEastAsianRulesWithAmbiguousNarrow) {
  const std::vector<WidthCase> cases = {
      {U'\0', 0, "NUL"},
      {U'\t', 0, "tab"},
      {U'\n', 0, "line feed"},
      {U'\r', 0, "carriage return"},
      {U' ', 1, "space"},
      {U'~', 1, "tilde"},
      {0x7F, 0, "DEL"},
      {0x85, 0, "a C1 control"},
      {0x9F, 0, "the last C1 control"},
      {0xA0, 1, "no-break space"},
      {0xA1, 1, "ambiguous inverted exclamation mark"},
      {0xB7, 1, "middle dot"},
      {0x2026, 1, "ellipsis"},
      {0x2192, 1, "arrow"},
      {0x2500, 1, "box drawing"},
      {0x00E9, 1, "precomposed e acute"},
      {0x0301, 0, "combining acute accent"},
      {0x200B, 0, "zero-width space"},
      {0x200D, 0, "zero-width joiner"},
      {0xFE0E, 0, "text variation selector"},
      {0xFE0F, 0, "emoji variation selector"},
      {0x4E2D, 2, "CJK ideograph"},
      {0x3042, 2, "hiragana"},
      {0xAC00, 2, "Hangul syllable"},
      {0xFF21, 2, "fullwidth A"},
      {0x1F600, 2, "emoji with emoji presentation"},
      {0x1F1FA, 1, "regional indicator"},
  };
  for (const WidthCase& c : cases) EXPECT_EQ(char_display_width(c.code_point), c.width) << c.what;
}

TEST(TextMeasure, TextWidthAddsTheCharacters) {
  EXPECT_EQ(text_display_width(""), 0);
  EXPECT_EQ(text_display_width("abc"), 3);
  EXPECT_EQ(text_display_width("\xE4\xB8\xAD\xE6\x96\x87x"), 5);  // 中文x
  EXPECT_EQ(text_display_width("e\xCC\x81"), 1);                  // e + combining acute
}

struct WrapCase {
  std::string text;
  std::uint16_t width;
  std::vector<std::string> lines;
};

TEST(TextMeasure, WrapLinesBreaksBetweenWordsAndKeepsEveryCharacter) {
  const std::string cjk3 = "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89";  // 一二三
  const std::vector<WrapCase> cases = {
      {"", 10, {""}},
      {"abc\n", 10, {"abc", ""}},
      {"abcdef", 4, {"abcd", "ef"}},
      {"a\n\nb", 10, {"a", "", "b"}},
      {cjk3, 3, {"\xE4\xB8\x80", "\xE4\xBA\x8C", "\xE4\xB8\x89"}},
      {cjk3, 4, {"\xE4\xB8\x80\xE4\xBA\x8C", "\xE4\xB8\x89"}},
      {"ab", 0, {"a", "b"}},
      // A wide character at width 1 takes a row of its own and overhangs.
      {"a\xE4\xB8\x80", 1, {"a", "\xE4\xB8\x80"}},
      // A combining mark never starts a row of its own on a full row.
      {"ab\xCC\x81", 2, {"ab\xCC\x81"}},
      {"a\tb", 2, {"a\tb"}},
      // Words move whole; the spaces at a break end their row, one of them
      // on the cell past its width, and no character is lost.
      {"hello world", 8, {"hello ", "world"}},
      {"hello wor", 5, {"hello ", "wor"}},
      {"ab   cd", 4, {"ab   ", "cd"}},
      {"ab     cd", 4, {"ab   ", "  cd"}},  // the spaces past that cell start the next row
      {"abcd ", 4, {"abcd ", ""}},          // the cursor after a hanging space needs a row
      {"ab cdefgh", 4, {"ab c", "defg", "h"}},      // a word longer than a row breaks where it stands
      {"用 /run 开始", 7, {"用 /run ", "开始"}},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(wrap_lines(c.text, c.width), c.lines) << c.text << " at " << c.width;
    EXPECT_EQ(wrapped_rows(c.text, c.width), c.lines.size()) << c.text << " at " << c.width;
  }
}

TEST(TextMeasure, WrappedRowsSaturates) {
  EXPECT_EQ(wrapped_rows(std::string(70000, '\n'), 10), 65535);
}

struct CursorCase {
  std::string text;
  std::size_t cursor;
  std::uint16_t width;
  WrappedPos pos;
};

TEST(TextMeasure, TheCursorStandsWhereTheNextCharacterIsDrawn) {
  const std::vector<CursorCase> cases = {
      {"", 0, 10, {0, 0}},
      {"abcdef", 4, 4, {1, 0}},  // e follows the full row
      {"abcd", 4, 4, {0, 4}},    // nothing follows
      {"abcd\nx", 4, 4, {0, 4}}, // a line feed after a full row does not move the cursor down
      {"abcd\nx", 5, 4, {1, 0}},
      {"abcd\nx", 6, 4, {1, 1}},
      {"abcdef", 6, 4, {1, 2}},
      {"\xE4\xB8\x80\xE4\xBA\x8C", 1, 3, {1, 0}},  // on the cell of the second, a row down
      {"\xE4\xB8\x80\xE4\xBA\x8C", 2, 3, {1, 2}},
      {"abc", 99, 10, {0, 3}},   // past the end stops at the end
      {"abcd  ", 4, 4, {0, 4}},  // the first space hangs on the cell past the row
      {"abcd  ", 5, 4, {1, 0}},  // the second starts the next row
      {"abcd  ", 6, 4, {1, 1}},
      {"abcd ", 5, 4, {1, 0}},   // after a hanging space: a row of its own
      {"abcd \nx", 5, 4, {1, 0}},  // and so is the line feed after it
      {"abcd \nx", 6, 4, {2, 0}},
  };
  for (const CursorCase& c : cases) {
    EXPECT_EQ(wrapped_cursor_pos(c.text, c.cursor, c.width), c.pos) << c.text << " after " << c.cursor;
  }
}

struct IndexCase {
  std::string text;
  std::size_t row;
  std::size_t column;
  std::uint16_t width;
  std::size_t index;
};

TEST(TextMeasure, CharIndexAtRowColMirrorsTheWrapping) {
  const std::vector<IndexCase> cases = {
      {"abcdef", 1, 1, 4, 5},
      {"abcdef", 0, 2, 4, 2},
      {"abcdef", 1, 9, 4, 6},   // the last row ends first: the text's end
      {"ab\ncdef", 0, 5, 10, 2}, // the row ends first: its line feed
      {"ab\ncdef", 1, 2, 10, 5},
      {"abcdefgh", 0, 9, 4, 4}, // the character that would have wrapped
      {"abc", 5, 0, 4, 3},      // past the end of the text
      {"\xE4\xB8\x80\xE4\xBA\x8C" "ab", 0, 1, 10, 1},  // inside a wide character: the next one
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(char_index_at_row_col(c.text, c.row, c.column, c.width), c.index)
        << c.text << " row " << c.row << " col " << c.column;
  }
  // Round trip: every cursor of a wrapped text stands on a cell of its own,
  // on a row the drawing has, within its width or on the one cell past it,
  // and that cell maps back to it. Runs of spaces at a row's end are where
  // the cursor once fell back onto the first of them.
  const std::vector<std::string> texts{"hello \xE4\xB8\x96\xE7\x95\x8C, a long line\nand more",
                                       "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 averyverylongword  x",
                                       "a  b   c\n\n  d",
                                       "abcde      fg         \nhij   ",
                                       "\xE4\xB8\xAD\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80x  "};
  for (const std::string& text : texts) {
    const std::size_t count = text::char_count(text);
    for (std::uint16_t width : {3, 4, 5, 7}) {
      const std::vector<std::string> lines = wrap_lines(text, width);
      std::vector<WrappedPos> seen;
      for (std::size_t i = 0; i <= count; ++i) {
        const WrappedPos pos = wrapped_cursor_pos(text, i, width);
        EXPECT_EQ(char_index_at_row_col(text, pos.row, pos.column, width), i) << text << " @" << width << " " << i;
        ASSERT_LT(pos.row, lines.size()) << text << " @" << width << " " << i;
        EXPECT_LE(pos.column, text_display_width(lines[pos.row])) << text << " @" << width << " " << i;
        EXPECT_LE(pos.column, width) << text << " @" << width << " " << i;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), pos), seen.end())
            << text << " @" << width << " " << i << " shares a cell";
        seen.push_back(pos);
      }
    }
  }
}

TEST(TextMeasure, TruncateKeepsTheLongestPrefixThatFits) {
  const std::string two_cjk = "\xE4\xB8\x80\xE4\xBA\x8C";
  EXPECT_EQ(truncate_to_width(two_cjk + "abc", 3), "\xE4\xB8\x80");
  EXPECT_EQ(truncate_to_width("abc", 0), "");
  EXPECT_EQ(truncate_to_width("abc", 10), "abc");
  EXPECT_EQ(truncate_to_width("abe\xCC\x81x", 3), "abe\xCC\x81");  // a zero-width mark after an exact fit stays
}

}  // namespace
}  // namespace tolvar::tui
