#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colours.hpp"
#include "tui/toolkit/block.hpp"
#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/list.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui::toolkit {
namespace {

using test::kRed;

const Color kGrey = Color::rgb(100, 100, 100);

std::vector<std::string> rows(const Buffer& buffer) {
  std::vector<std::string> out;
  for (std::uint16_t y = buffer.area().y; y < buffer.area().bottom(); ++y) out.push_back(buffer.row_text(y));
  return out;
}

// The rows of `text` drawn as a wrapped paragraph `width` columns wide,
// with the blanks at their ends removed.
std::vector<std::string> wrapped(const std::string& text, std::uint16_t width, bool trim) {
  Paragraph p;
  p.text = Text::raw(text);
  p.wrap = Wrap{trim};
  const auto height = static_cast<std::uint16_t>(p.row_count(width));
  Buffer buffer(Rect{0, 0, width, height});
  p.render(buffer.area(), buffer);
  std::vector<std::string> out = rows(buffer);
  for (std::string& row : out) row.erase(row.find_last_not_of(' ') + 1);
  return out;
}

TEST(ToolkitParagraph, WordWrapBreaksBetweenWords) {
  struct Case {
    std::string text;
    std::uint16_t width;
    bool trim;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"hello world", 5, true, {"hello", "world"}},
      {"hello world", 8, true, {"hello", "world"}},
      {"one two three", 8, true, {"one two", "three"}},
      // A word longer than the width breaks between graphemes.
      {"a verylongword b", 5, true, {"a ver", "ylong", "word", "b"}},
      // Leading spaces of the first row stay; those of wrapped rows go with trim.
      {"  ab   cd", 6, true, {"  ab", "cd"}},
      {"  ab   cd", 6, false, {"  ab", "   cd"}},
      // Wide characters break between any two of them.
      {"中文中文中", 4, true, {"中文", "中文", "中"}},
      {"ab 中文", 5, true, {"ab 中", "文"}},
      // Lines stay lines; an empty line is an empty row.
      {"a\n\nb", 3, true, {"a", "", "b"}},
      {"", 3, true, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapped(c.text, c.width, c.trim), c.rows) << c.text << " @" << c.width;
}

TEST(ToolkitParagraph, AlignmentScrollAndClipping) {
  Paragraph p;
  p.text = Text({Line("ab").aligned(Alignment::Right), Line("cd"), Line("wide text that is cut")});
  p.alignment = Alignment::Center;
  Buffer buffer(Rect{0, 0, 6, 3});
  p.render(buffer.area(), buffer);
  // A cut line ends in "…".
  EXPECT_EQ(rows(buffer), (std::vector<std::string>{"    ab", "  cd  ", "wide …"}));

  p.scroll = 1;
  Buffer scrolled(Rect{0, 0, 6, 3});
  p.render(scrolled.area(), scrolled);
  EXPECT_EQ(rows(scrolled), (std::vector<std::string>{"  cd  ", "wide …", "      "}));

  // Wrapped text scrolls by wrapped rows, and the centred too-small notice
  // trims the spaces of its wrapped rows.
  Paragraph notice;
  notice.text = Text({Line("Resize to at least 40×12")});
  notice.wrap = Wrap{true};
  notice.alignment = Alignment::Center;
  Buffer small(Rect{0, 0, 12, 2});
  notice.render(small.area(), small);
  EXPECT_EQ(rows(small), (std::vector<std::string>{"Resize to at", "least 40×12 "}));
  notice.scroll = 1;
  Buffer scrolled_notice(Rect{0, 0, 12, 2});
  notice.render(scrolled_notice.area(), scrolled_notice);
  EXPECT_EQ(rows(scrolled_notice), (std::vector<std::string>{"least 40×12 ", "            "}));
}

TEST(ToolkitParagraph, StylesStackFromAreaToSpan) {
  Paragraph p;
  p.style = bg(kGrey);
  p.text = Text({Line({Span("a", fg(kRed)), Span("b")})});
  Buffer buffer(Rect{0, 0, 3, 1});
  p.render(buffer.area(), buffer);
  EXPECT_EQ(buffer.cell({0, 0})->fg, kRed);
  EXPECT_EQ(buffer.cell({0, 0})->bg, kGrey);
  EXPECT_TRUE(buffer.cell({1, 0})->fg.is_reset());
  EXPECT_EQ(buffer.cell({2, 0})->bg, kGrey);  // the area's style fills past the text
}

TEST(ToolkitBlock, BordersAndTitle) {
  Block box;
  box.borders = Borders::all();
  box.border_style = fg(kGrey);
  box.title = Line(" Help ");
  Buffer buffer(Rect{0, 0, 10, 4});
  box.render(buffer.area(), buffer);
  EXPECT_EQ(rows(buffer), (std::vector<std::string>{"┌ Help ──┐", "│        │", "│        │", "└────────┘"}));
  EXPECT_EQ(box.inner(buffer.area()), (Rect{1, 1, 8, 2}));
  // The title is not drawn in the border's colour.
  EXPECT_EQ(buffer.cell({0, 0})->fg, kGrey);
  EXPECT_TRUE(buffer.cell({2, 0})->fg.is_reset());

  Block rounded;
  rounded.borders = Borders::all();
  rounded.border_type = BorderType::Rounded;
  rounded.title = Line("a long title");
  Buffer small(Rect{0, 0, 6, 3});
  rounded.render(small.area(), small);
  EXPECT_EQ(rows(small), (std::vector<std::string>{"╭a l…╮", "│    │", "╰────╯"}));
}

TEST(ToolkitBlock, SomeBordersOnly) {
  Block rule;
  rule.borders = Borders::top();
  Buffer buffer(Rect{0, 0, 4, 3});
  rule.render(buffer.area(), buffer);
  EXPECT_EQ(rows(buffer), (std::vector<std::string>{"────", "    ", "    "}));
  EXPECT_EQ(rule.inner(buffer.area()), (Rect{0, 1, 4, 2}));

  Block under;
  under.borders = Borders::bottom();
  EXPECT_EQ(under.inner(buffer.area()), (Rect{0, 0, 4, 2}));

  // No border but a title: the title takes the top row (a scroll marker).
  Block marker;
  marker.title = Line("↑ 2 lines above");
  Buffer area(Rect{0, 0, 8, 3});
  marker.render(area.area(), area);
  EXPECT_EQ(rows(area)[0], "↑ 2 lin…");
  EXPECT_EQ(marker.inner(area.area()), (Rect{0, 1, 8, 2}));
}

TEST(ToolkitList, SelectedItemStaysInViewAndIsHighlighted) {
  List list;
  for (const char* item : {"zero", "one", "two", "three", "four"}) list.items.emplace_back(item);
  list.highlight_symbol = "› ";
  list.highlight_style = fg(kRed);
  list.selected = 4;
  Buffer buffer(Rect{0, 0, 8, 2});
  list.render(buffer.area(), buffer);
  EXPECT_EQ(rows(buffer), (std::vector<std::string>{"  three ", "› four  "}));
  EXPECT_EQ(buffer.cell({7, 1})->fg, kRed);  // the whole row
  EXPECT_TRUE(buffer.cell({7, 0})->fg.is_reset());

  list.selected = 0;
  list.offset = 3;
  EXPECT_EQ(list.first_shown(2), 0U);
  list.selected.reset();
  EXPECT_EQ(list.first_shown(2), 3U);
  list.offset = 99;
  EXPECT_EQ(list.first_shown(2), 4U);
}

TEST(ToolkitClear, BlanksTheAreaOnly) {
  Buffer buffer(Rect{0, 0, 4, 2});
  buffer.set_string(Position{0, 0}, "abcd", bg(kRed));
  buffer.set_string(Position{0, 1}, "efgh", bg(kRed));
  Clear{}.render(Rect{1, 0, 2, 2}, buffer);
  EXPECT_EQ(rows(buffer), (std::vector<std::string>{"a  d", "e  h"}));
  EXPECT_TRUE(buffer.cell({1, 0})->bg.is_reset());
  EXPECT_EQ(buffer.cell({3, 1})->bg, kRed);
}

}  // namespace
}  // namespace tolvar::tui::toolkit
