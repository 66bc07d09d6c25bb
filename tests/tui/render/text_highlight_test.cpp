/*
 * Checks that a background can be laid over part of a styled line without losing its text or
 * colours, and how counts are shortened for display. highlight_line_range handles one line and
 * returns new spans; highlight_selection applies a range to a list of lines in place.
 */
#include "tui/render/text_highlight.hpp"

#include <gtest/gtest.h>

#include "tui/render/count_format.hpp"
#include "spans_text.hpp"

namespace tolvar::tui::render {
namespace {

using toolkit::Color;
using toolkit::Span;

const Color kRed = Color::hex(0xFF0000);
const Color kBlue = Color::hex(0x0000FF);
const Color kMark = Color::hex(0x333333);

TEST(TextHighlight, ARangeAcrossTwoSpansSplitsBothAndKeepsTheirColours) {
  const Spans line{Span("ab", toolkit::fg(kRed)), Span("cd", toolkit::fg(kBlue))};
  // The end is exclusive: characters 1 and 2, "b" and "c", are marked. They stay separate spans
  // because their foreground colours differ.
  const Spans out = highlight_line_range(line, 1, 3, kMark);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(testing::texts({out}), std::vector<std::string>{"abcd"});
  EXPECT_EQ(out[0].content, "a");
  EXPECT_EQ(out[0].style.bg, std::nullopt);
  EXPECT_EQ(out[1].content, "b");
  EXPECT_EQ(out[1].style.bg, kMark);
  EXPECT_EQ(out[1].style.fg, kRed);
  EXPECT_EQ(out[2].content, "c");
  EXPECT_EQ(out[2].style.bg, kMark);
  EXPECT_EQ(out[3].content, "d");
  EXPECT_EQ(out[3].style.fg, kBlue);
}

TEST(TextHighlight, CharactersNotBytesAreCountedAndTheEndMayBeOpen) {
  const Spans line{Span("中文ab")};
  // Character 1 starts at byte 3; splitting by bytes would cut the first character apart.
  const Spans out = highlight_line_range(line, 1, kLineEnd, kMark);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].content, "中");
  EXPECT_EQ(out[1].content, "文ab");
  EXPECT_EQ(out[1].style.bg, kMark);
  // A span without text leaves nothing behind.
  EXPECT_TRUE(highlight_line_range({Span("")}, 0, 1, kMark).empty());
}

TEST(TextHighlight, ASelectionOverThreeLines) {
  std::vector<Spans> lines{{Span("abcd")}, {Span("efgh")}, {Span("ijkl")}};
  highlight_selection(lines, LineRange{0, 2, 2, 1}, kMark);
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[0][1].content, "cd");
  EXPECT_EQ(lines[0][1].style.bg, kMark);
  ASSERT_EQ(lines[1].size(), 1u);
  EXPECT_EQ(lines[1][0].style.bg, kMark);
  ASSERT_EQ(lines[2].size(), 2u);
  EXPECT_EQ(lines[2][0].content, "i");
  EXPECT_EQ(lines[2][0].style.bg, kMark);

  std::vector<Spans> untouched{{Span("abcd")}};
  // Lines past the end of the list are skipped.
  highlight_selection(untouched, LineRange{3, 0, 4, 1}, kMark);
  EXPECT_EQ(untouched[0][0].style.bg, std::nullopt);
}

TEST(TextHighlight, CompactCounts) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"},         {999, "999"},     {1000, "1.0K"},     {1049, "1.0K"},       {1050, "1.1K"},
      {9999, "10.0K"},  {10000, "10K"},   {15999, "15K"},     {999999, "999K"},     {1000000, "1.0M"},
      {12345678, "12.3M"}, {UINT64_MAX, "18446744073709.6M"},
  };
  // From 1000 one decimal is kept and rounded, so 9999 gives "10.0K". From 10000 the thousands are
  // cut, not rounded, so 999999 stays "999K". Millions are the largest unit.
  for (const auto& [count, text] : cases) EXPECT_EQ(compact_count(count), text) << count;
}

}  // namespace
}  // namespace tolvar::tui::render
