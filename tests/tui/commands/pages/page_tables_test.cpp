/*
 * Checks how Markdown tables in a page become aligned columns: one function splits a row into
 * cells, the other finds whole tables and lays them out, leaving other lines as they are.
 */
#include "tui/commands/pages/page_tables.hpp"

#include <gtest/gtest.h>

namespace tolvar::tui::pages {
namespace {

using PageTableLines = std::vector<std::string>;

TEST(PageTables, RowCellsSplitOnlyAtRealPipes) {
  struct Case {
    std::string line;
    PageTableLines cells;
  };
  // An escaped pipe becomes a plain one inside its cell, and a pipe within backticks does not
  // split. An empty cell is kept, so later columns do not shift, while a line that does not start
  // with a pipe yields no cells.
  const std::vector<Case> cases = {
      {"| a | b |", {"a", "b"}},
      {"  |a|b", {"a", "b"}},  // indented, no closing pipe
      {R"(| a \| b | c |)", {"a | b", "c"}},
      {"| `x|y` | z |", {"`x|y`", "z"}},
      {"| only |", {"only"}},
      {"| a |  |", {"a", ""}},
      {"not | a row", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_row_cells(c.line), c.cells) << c.line;
}

TEST(PageTables, ATableIsAlignedUnderItsIndentAndOtherLinesStay) {
  const PageTableLines page = {"## Runs", "", "  | # | Slug |", "  |---|:--|", "  | 1 | shop |", "  | 12 | a \\| b |",
                               "", "| not | a table |", "after"};
  // The widest first cell, `12`, has two columns; with one space before and the two after it, the
  // rule needs more than the text alone. The second column's seven dashes cover two spaces and the
  // five characters of `a | b`.
  const PageTableLines expected = {"## Runs",
                                   "",
                                   "   #   \u2502  Slug",
                                   "   \u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u2500\u2500\u2500",
                                   "   1   \u2502  shop",
                                   "   12  \u2502  a | b",
                                   "",
                                   "| not | a table |",
                                   "after"};
  EXPECT_EQ(align_page_tables(page), expected);
}

TEST(PageTables, AHeaderWithoutADelimiterRowIsNoTable) {
  const PageTableLines page = {"| a | b |", "| 1 | 2 |", "|-x-|---|"};
  EXPECT_EQ(align_page_tables(page), page);
}

}  // namespace
}  // namespace tolvar::tui::pages
