/*
 * Checks the diff that is built from the text before and after an edit: its hunks, line numbers,
 * counts, folding flag and the marked ranges inside changed lines. Two helpers keep the cases
 * short, one generating numbered text with chosen lines replaced, the other flattening a hunk into
 * strings that can be compared at once. The later tests look at the marks, which appear only on a
 * removed line paired with a similar added one.
 */
#include "tui/services/edit_diff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::tui {
namespace {

// "1\n2\n…\nN\n" with `replace` applied at 1-based line numbers.
std::string numbered(int count, std::vector<std::pair<int, std::string>> replace = {}) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    std::string line = "line " + std::to_string(i);
    // With the same number given twice the last text wins, and a number outside 1 to count changes
    // nothing.
    for (const auto& [at, text] : replace)
      if (at == i) line = text;
    out += line + "\n";
  }
  return out;
}

// Each line as tag, number and text: "+3 foo".
std::vector<std::string> shown(const DiffHunk& hunk) {
  std::vector<std::string> out;
  // A line without a number would show as 0, which no real line has, since counting starts at 1.
  for (const DiffLine& l : hunk.lines) out.push_back(l.tag + std::to_string(l.line_no.value_or(0)) + " " + l.text);
  return out;
}

using Ranges = std::vector<std::vector<std::uint64_t>>;

TEST(EditDiff, ANewFileIsOneHunkOfAddedLinesFoldedFromTwentyFiveLines) {
  // An empty text before the edit makes each line an addition, with no removed empty line in
  // front.
  const FileDiff ten = edit_diff("src/a.ts", "", numbered(10));
  ASSERT_EQ(ten.hunks.size(), 1u);
  ASSERT_EQ(ten.hunks[0].lines.size(), 10u);
  EXPECT_EQ(shown(ten.hunks[0]).front(), "+1 line 1");
  EXPECT_EQ(shown(ten.hunks[0]).back(), "+10 line 10");
  EXPECT_EQ(ten.added, 10u);
  EXPECT_EQ(ten.removed, 0u);
  EXPECT_FALSE(ten.collapsed);
  EXPECT_EQ(ten.path, "src/a.ts");

  // The two sides of the limit: 24 added lines stay open, 25 are folded.
  EXPECT_FALSE(edit_diff("a", "", numbered(24)).collapsed);
  EXPECT_TRUE(edit_diff("a", "", numbered(25)).collapsed);
}

TEST(EditDiff, OneChangedLineShowsThreeLinesOfContextWithOldAndNewNumbers) {
  const FileDiff card = edit_diff("f", numbered(100), numbered(100, {{50, "line fifty"}}));
  ASSERT_EQ(card.hunks.size(), 1u);
  // The removed line carries its old number and the added line its new one. Both are 50 here
  // because nothing before them shifted.
  EXPECT_EQ(shown(card.hunks[0]),
            (std::vector<std::string>{" 47 line 47", " 48 line 48", " 49 line 49", "-50 line 50", "+50 line fifty",
                                      " 51 line 51", " 52 line 52", " 53 line 53"}));
  EXPECT_EQ(card.added, 1u);
  EXPECT_EQ(card.removed, 1u);
}

TEST(EditDiff, NumbersFollowEachSideAfterInsertionsAndRemovals) {
  const FileDiff card = edit_diff("f", "a\nb\nc\n", "a\nx\ny\nc\n");
  ASSERT_EQ(card.hunks.size(), 1u);
  EXPECT_EQ(shown(card.hunks[0]), (std::vector<std::string>{" 1 a", "-2 b", "+2 x", "+3 y", " 4 c"}));
}

TEST(EditDiff, ChangesSixLinesApartShareAHunkAndSevenApartSplit) {
  // Between 10 and 17 lie six unchanged lines, 11 to 16. Three lines of context after the first
  // change and three before the second cover them with no gap, so the hunks join.
  const FileDiff six = edit_diff("f", numbered(30), numbered(30, {{10, "x"}, {17, "y"}}));
  EXPECT_EQ(six.hunks.size(), 1u);
  const FileDiff seven = edit_diff("f", numbered(30), numbered(30, {{10, "x"}, {18, "y"}}));
  ASSERT_EQ(seven.hunks.size(), 2u);
  EXPECT_EQ(shown(seven.hunks[0]).back(), " 13 line 13");
  EXPECT_EQ(shown(seven.hunks[1]).front(), " 15 line 15");
}

TEST(EditDiff, RenamingOneWordMarksJustThatWordOnBothLines) {
  const std::string before = "const total = computeTotal(items, taxRate) + shippingCost;\n";
  const std::string after = "const total = computeTotal(items, vatRate) + shippingCost;\n";
  const FileDiff card = edit_diff("f", before, after);
  ASSERT_EQ(card.hunks.size(), 1u);
  const auto& lines = card.hunks[0].lines;
  ASSERT_EQ(lines.size(), 2u);
  // Ranges run from a start to an end that is not included. The marked piece is "taxRate)" with
  // its parenthesis, 8 characters from 34 to 42. The new word is equally long, so one range fits
  // both lines.
  const std::uint64_t at = before.find("taxRate)");
  EXPECT_EQ(lines[0].changed, (Ranges{{at, at + 8}}));
  EXPECT_EQ(lines[1].changed, (Ranges{{at, at + 8}}));
}

TEST(EditDiff, NeighbouringChangedTokensMergeIntoOneRange) {
  const FileDiff card = edit_diff("f", "alpha beta\tgamma delta epsilon zeta eta\n",
                                  "alpha BETA  gamma delta epsilon zeta eta\n");
  const auto& lines = card.hunks.at(0).lines;
  // The space between two words is a token too. "beta" fills 6 to 9 and the tab is at 10, so the
  // merged range ends at 11.
  EXPECT_EQ(lines[0].changed, (Ranges{{6, 11}}));   // "beta" and the tab after it
  EXPECT_EQ(lines[1].changed, (Ranges{{6, 12}}));   // "BETA" and the two spaces
}

TEST(EditDiff, RewritingMostOfALineLeavesNoMarks) {
  // The two lines are paired but share too little; marking nearly everything would tell the reader
  // nothing.
  const FileDiff card = edit_diff("f", "let a = 1;\n", "function other() { return 2; }\n");
  for (const DiffLine& line : card.hunks.at(0).lines) EXPECT_TRUE(line.changed.empty()) << line.text;
}

TEST(EditDiff, ALastLineGainingItsLineFeedIsReplacedWithoutMarks) {
  // The two versions of "b" differ only in the line feed, which is not part of the shown text, so
  // there is nothing to mark.
  const FileDiff card = edit_diff("f", "a\nb", "a\nb\n");
  ASSERT_EQ(card.hunks.size(), 1u);
  EXPECT_EQ(shown(card.hunks[0]), (std::vector<std::string>{" 1 a", "-2 b", "+2 b"}));
  for (const DiffLine& line : card.hunks[0].lines) EXPECT_TRUE(line.changed.empty());
}

TEST(EditDiff, OnlyTheFirstOfThreeRemovedLinesIsPairedWithTheOneAddedLine) {
  // Pairing goes by position, not by best match: all three removed lines are equally close to the
  // added one, and the first gets it.
  const FileDiff card = edit_diff("f", "keep\nthe value is one\nthe value is two\nthe value is six\n",
                                  "keep\nthe value is ten\n");
  const auto& lines = card.hunks.at(0).lines;
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].tag, "-");
  EXPECT_FALSE(lines[1].changed.empty());
  EXPECT_TRUE(lines[2].changed.empty());
  EXPECT_TRUE(lines[3].changed.empty());
  EXPECT_EQ(lines[4].tag, "+");
  EXPECT_FALSE(lines[4].changed.empty());
}

TEST(EditDiff, EqualTextsGiveNoHunksAndACarriageReturnStaysInTheText) {
  EXPECT_TRUE(edit_diff("f", "same\n", "same\n").hunks.empty());
  EXPECT_TRUE(edit_diff("f", "", "").hunks.empty());
  const FileDiff crlf = edit_diff("f", "a\r\n", "b\r\n");
  // Only the line feed is cut from a line, so text with Windows line ends keeps its carriage
  // return.
  EXPECT_EQ(crlf.hunks.at(0).lines[0].text, "a\r");
}

TEST(EditDiff, TheSameEditTwiceGivesEqualCards) {
  EXPECT_EQ(edit_diff("f", numbered(40), numbered(40, {{3, "x"}})), edit_diff("f", numbered(40), numbered(40, {{3, "x"}})));
  // Both cards have the same shape and counts and differ in one line's text, so equality must
  // compare the text too.
  EXPECT_NE(edit_diff("f", numbered(40), numbered(40, {{3, "x"}})), edit_diff("f", numbered(40), numbered(40, {{3, "y"}})));
}

}  // namespace
}  // namespace tolvar::tui
