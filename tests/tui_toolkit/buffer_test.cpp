#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colours.hpp"
#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::toolkit {
namespace {

using test::kRed;

const Color kBlue = Color::rgb(0, 0, 255);

const Cell& at(const Buffer& buffer, std::uint16_t x, std::uint16_t y) {
  const Cell* cell = buffer.cell(Position{x, y});
  EXPECT_NE(cell, nullptr);
  return *cell;
}

TEST(ToolkitCellText, ControlCharactersNeverReachACell) {
  struct Case {
    std::string in;
    std::string printable;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\x1b[31mred\x1b[0m", "[31mred[0m"},
      {"\x1b]52;c;aGk=\x07" "after", "]52;c;aGk=after"},
      {"a\tb", "a b"},
      {"line\r\nnext", "linenext"},
      {"bell\x07 del\x7f nul", "bell del nul"},
      {std::string("nul\0byte", 8), "nulbyte"},
      // C1 controls as characters: CSI (U+009B) and OSC (U+009D).
      {"\xc2\x9b" "31m\xc2\x9d" "0;t", "31m0;t"},
      {"bad \xff\xfe end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"cut \xe4\xb8", "cut \xEF\xBF\xBD"},
      {"中文 é", "中文 é"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable_text(c.in), c.printable) << c.in;
    EXPECT_TRUE(is_printable_text(printable_text(c.in)));
  }
}

TEST(ToolkitCellText, WidthsFollowTheEastAsianTable) {
  struct Case {
    char32_t cp;
    int width;
  };
  const Case cases[] = {{U'a', 1},      {U'\t', 0},     {0x7F, 0},      {0x9B, 0},      {U'·', 1},
                        {U'…', 1},      {U'─', 1},      {U'中', 2},     {0xFF21, 2},    {0x0301, 0},
                        {0x200B, 0},    {0x200D, 0},    {0xFE0F, 0},    {0x1F600, 2}};
  for (const Case& c : cases) EXPECT_EQ(char_width(c.cp), c.width) << std::hex << static_cast<std::uint32_t>(c.cp);
  EXPECT_EQ(display_width("ab中文é"), 7U);
  EXPECT_EQ(display_width("\xff"), 1U);
}

TEST(ToolkitCellText, GraphemesKeepClustersTogether) {
  const std::vector<Grapheme> g = graphemes("e\u0301中👍🏻x");
  ASSERT_EQ(g.size(), 4U);
  EXPECT_EQ(g[0].text, "e\u0301");
  EXPECT_EQ(g[0].width, 1);
  EXPECT_EQ(g[1].width, 2);
  EXPECT_EQ(g[2].text, "👍🏻");
  EXPECT_EQ(g[2].width, 2);
  EXPECT_EQ(g[3].width, 1);
}

TEST(ToolkitBuffer, WideAndCombiningGraphemesTakeTheirCells) {
  Buffer buffer(Rect{0, 0, 6, 1});
  const std::uint16_t end = buffer.set_string(Position{0, 0}, "a中e\u0301b", fg(kRed));
  EXPECT_EQ(end, 5);
  EXPECT_EQ(at(buffer, 0, 0).symbol, "a");
  EXPECT_EQ(at(buffer, 1, 0).symbol, "中");
  EXPECT_EQ(at(buffer, 1, 0).width, 2);
  EXPECT_TRUE(at(buffer, 2, 0).is_continuation());
  EXPECT_EQ(at(buffer, 2, 0).fg, kRed);  // the second column shows the same colours
  EXPECT_EQ(at(buffer, 3, 0).symbol, "e\u0301");
  EXPECT_EQ(at(buffer, 4, 0).symbol, "b");
  EXPECT_EQ(buffer.row_text(0), "a中e\u0301b ");
}

TEST(ToolkitBuffer, AWideGraphemeCutAtTheRightEdgeLeavesAStyledBlank) {
  Buffer buffer(Rect{0, 0, 4, 1});
  const std::uint16_t end = buffer.set_string(Position{0, 0}, "abc中", bg(kBlue));
  EXPECT_EQ(end, 4);
  EXPECT_EQ(buffer.row_text(0), "abc ");
  EXPECT_EQ(at(buffer, 3, 0).bg, kBlue);
  EXPECT_EQ(at(buffer, 3, 0).width, 1);
  // The same at a width limit inside the buffer.
  Buffer wider(Rect{0, 0, 8, 1});
  EXPECT_EQ(wider.set_string(Position{0, 0}, "ab中文", Style{}, 3), 3);
  EXPECT_EQ(wider.row_text(0), "ab      ");
}

TEST(ToolkitBuffer, OverwritingHalfAWideGraphemeBlanksTheOtherHalf) {
  Buffer buffer(Rect{0, 0, 6, 1});
  buffer.set_string(Position{0, 0}, "中文", Style{});
  buffer.set_string(Position{1, 0}, "x", Style{});  // the right half of 中
  EXPECT_EQ(buffer.row_text(0), " x文  ");
  buffer.set_string(Position{2, 0}, "y", Style{});  // the left half of 文
  EXPECT_EQ(buffer.row_text(0), " xy   ");
  for (std::uint16_t x = 0; x < 6; ++x) EXPECT_FALSE(at(buffer, x, 0).is_continuation()) << x;
  // Clearing an area that cuts a wide grapheme takes all of it.
  buffer.set_string(Position{0, 0}, "中文", Style{});
  buffer.clear(Rect{0, 0, 3, 1});
  EXPECT_EQ(buffer.row_text(0), "      ");
}

TEST(ToolkitBuffer, AMarkAtTheStartOfASpanJoinsTheCellToItsLeft) {
  Buffer buffer(Rect{0, 0, 4, 1});
  Line line({Span("e", fg(kRed)), Span("\u0301x", fg(kBlue))});
  EXPECT_EQ(buffer.set_line(Position{0, 0}, line), 2);
  EXPECT_EQ(at(buffer, 0, 0).symbol, "e\u0301");
  EXPECT_EQ(at(buffer, 0, 0).fg, kRed);
  EXPECT_EQ(at(buffer, 1, 0).symbol, "x");
}

TEST(ToolkitBuffer, ALineCutShortEndsInAnEllipsisAndSpacesPastTheEdgeAreNoCut) {
  struct Case {
    std::string text;
    std::uint16_t room;
    std::string row;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef"},    // it fits
      {"abcdefg", 6, "abcde…"},   // one column over
      {"abc   ", 4, "abc"},       // only spaces past the edge
      {"门禁未通过", 6, "门禁…"},  // a wide character that does not fit leaves no gap before "…"
      {"门禁未通过", 7, "门禁未…"},
      {"[fail] 门禁未通过 (78/100)", 12, "[fail] 门禁…"},
      {"ab", 1, "…"},
  };
  for (const Case& c : cases) {
    Buffer buffer(Rect{0, 0, 16, 1});
    buffer.set_line(Position{0, 0}, Line(c.text), c.room);
    std::string row = buffer.row_text(0);
    while (row.ends_with(' ')) row.pop_back();
    EXPECT_EQ(row, c.row) << c.text << " in " << c.room;
  }
  // The buffer's own edge cuts as a room does; "…" takes the cut span's style.
  Buffer edge(Rect{0, 0, 5, 1});
  edge.set_line(Position{0, 0}, Line({Span("ab", fg(kRed)), Span("cdefgh", fg(kBlue))}));
  EXPECT_EQ(edge.row_text(0), "abcd…");
  EXPECT_EQ(at(edge, 4, 0).fg, kBlue);
}

TEST(ToolkitBuffer, HostileTextStaysInsideItsCells) {
  Buffer buffer(Rect{0, 0, 10, 2});
  // Escape sequences lose their control bytes; the rest shows as text.
  buffer.set_string(Position{0, 0}, "\x1b[2J\x1b[Hok", Style{});
  EXPECT_EQ(buffer.row_text(0), "[2J[Hok   ");
  // A cluster of thousands of marks keeps a bounded symbol.
  std::string marks = "a";
  for (int i = 0; i < 5000; ++i) marks += "\u0301";
  buffer.set_string(Position{0, 1}, marks, Style{});
  EXPECT_LE(at(buffer, 0, 1).symbol.size(), 64U);
  EXPECT_TRUE(is_printable_text(at(buffer, 0, 1).symbol));
  // Outside the buffer nothing is written and nothing breaks.
  EXPECT_EQ(buffer.set_string(Position{10, 0}, "x", Style{}), 10);
  EXPECT_EQ(buffer.set_string(Position{0, 9}, "x", Style{}), 0);
}

TEST(ToolkitBuffer, StylesLayerByPatch) {
  Buffer buffer(Rect{0, 0, 3, 1});
  buffer.set_style(Rect{0, 0, 3, 1}, Style{}.background(kBlue).add_modifier(Modifier::bold()));
  buffer.set_string(Position{0, 0}, "ab", Style{}.foreground(kRed).remove_modifier(Modifier::bold()));
  EXPECT_EQ(at(buffer, 0, 0).bg, kBlue);
  EXPECT_EQ(at(buffer, 0, 0).fg, kRed);
  EXPECT_TRUE(at(buffer, 0, 0).modifier.empty());
  EXPECT_TRUE(at(buffer, 2, 0).modifier.contains(Modifier::bold()));
  const Style patched = Style{}.add_modifier(Modifier::italic()).patch(Style{}.remove_modifier(Modifier::italic()));
  EXPECT_FALSE(patched.add.contains(Modifier::italic()));
  EXPECT_TRUE(patched.remove.contains(Modifier::italic()));
}

std::vector<std::pair<int, int>> positions(const std::vector<CellUpdate>& updates) {
  std::vector<std::pair<int, int>> out;
  for (const CellUpdate& u : updates) out.emplace_back(u.position.x, u.position.y);
  return out;
}

TEST(ToolkitBuffer, DiffListsChangedCellsAndWhatWideGraphemesUncover) {
  Buffer before(Rect{0, 0, 6, 2});
  Buffer after(Rect{0, 0, 6, 2});
  EXPECT_TRUE(before.diff(after).empty());

  after.set_string(Position{1, 1}, "ab", Style{});
  EXPECT_EQ(positions(before.diff(after)), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}));

  // A style change alone is a change.
  Buffer styled(Rect{0, 0, 6, 2});
  styled.set_style(Rect{5, 0, 1, 1}, fg(kRed));
  EXPECT_EQ(positions(before.diff(styled)), (std::vector<std::pair<int, int>>{{5, 0}}));

  // A wide grapheme is one update; its second column is never listed.
  Buffer wide(Rect{0, 0, 6, 2});
  wide.set_string(Position{0, 0}, "中", Style{});
  EXPECT_EQ(positions(before.diff(wide)), (std::vector<std::pair<int, int>>{{0, 0}}));

  // Replacing it by narrow cells lists both columns.
  Buffer narrow(Rect{0, 0, 6, 2});
  narrow.set_string(Position{0, 0}, "x", Style{});
  EXPECT_EQ(positions(wide.diff(narrow)), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));

  // Buffers of different areas: everything is an update.
  Buffer other(Rect{0, 0, 3, 1});
  EXPECT_EQ(before.diff(other).size(), 3U);
}

}  // namespace
}  // namespace tolvar::tui::toolkit
