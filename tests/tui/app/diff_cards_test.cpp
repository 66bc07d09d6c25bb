/*
 * Checks the path from two texts to a diff card. compute_file_diff groups changed lines into hunks
 * with context, numbers them and marks the changed words inside paired lines; push_edit_diff puts
 * the result into the App's transcript, or a plain tool line when nothing changed. hunks_equal is
 * checked field by field. Marks are half-open byte ranges into a line's text, and the expected
 * offsets below are counted in bytes.
 */
#include "tui/app/diff_cards.hpp"

#include <gtest/gtest.h>

#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

// Lines "<prefix>1" … "<prefix>n", each ended by a line feed.
std::string numbered_lines(int count, const std::string& prefix = "line ") {
  std::string out;
  for (int i = 1; i <= count; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

// Lines other than `target` match the default output of numbered_lines, so a diff between the two
// has exactly one changed line.
std::string with_line_replaced(int count, int target, const std::string& replacement) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += (i == target ? replacement : "line " + std::to_string(i)) + "\n";
  return out;
}

// "<tag><number>" per line, e.g. " 47", "-50", "+50".
std::vector<std::string> shape(const DiffHunk& hunk) {
  std::vector<std::string> out;
  // A line without a number would show as 0, which no real line has, since numbering starts at 1.
  for (const DiffLine& line : hunk.lines) out.push_back(line.tag + std::to_string(line.line_no.value_or(0)));
  return out;
}

using Marks = std::vector<std::vector<std::uint64_t>>;

TEST(DiffCard, ANewFileIsOneHunkOfAddedLinesFoldedFromTwentyFive) {
  // An empty old text stands for a new file: there is nothing to remove and no context to show.
  FileDiff diff = compute_file_diff("src/new.ts", "", numbered_lines(10));
  ASSERT_EQ(diff.hunks.size(), 1u);
  ASSERT_EQ(diff.hunks[0].lines.size(), 10u);
  for (std::uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(diff.hunks[0].lines[i].tag, "+");
    EXPECT_EQ(diff.hunks[0].lines[i].line_no, i + 1);
    EXPECT_EQ(diff.hunks[0].lines[i].text, "line " + std::to_string(i + 1));
  }
  EXPECT_EQ(diff.added, 10u);
  EXPECT_EQ(diff.removed, 0u);
  EXPECT_FALSE(diff.collapsed);
  EXPECT_EQ(diff.path, "src/new.ts");

  // The card starts folded from 25 lines on, so 24 and 25 test both sides of the limit.
  EXPECT_FALSE(compute_file_diff("a", "", numbered_lines(24)).collapsed);
  EXPECT_TRUE(compute_file_diff("a", "", numbered_lines(25)).collapsed);
  EXPECT_TRUE(compute_file_diff("a", "", numbered_lines(30)).collapsed);
}

TEST(DiffCard, OneChangedLineShowsThreeLinesOfContextEachSide) {
  const FileDiff diff = compute_file_diff("f", numbered_lines(100), with_line_replaced(100, 50, "changed fifty"));
  ASSERT_EQ(diff.hunks.size(), 1u);
  // The changed line appears twice with the number 50, first as removed and then as added, between
  // 47 to 49 and 51 to 53.
  EXPECT_EQ(shape(diff.hunks[0]), (std::vector<std::string>{" 47", " 48", " 49", "-50", "+50", " 51", " 52", " 53"}));
  EXPECT_EQ(diff.hunks[0].lines[3].text, "line 50");
  EXPECT_EQ(diff.hunks[0].lines[4].text, "changed fifty");
  EXPECT_EQ(diff.added, 1u);
  EXPECT_EQ(diff.removed, 1u);
}

TEST(DiffCard, LineNumbersFollowTheOldTextForRemovalsAndTheNewTextOtherwise) {
  const FileDiff diff = compute_file_diff("f", "a\nb\nc\nd\n", "a\nx\ny\nc\nd\n");
  ASSERT_EQ(diff.hunks.size(), 1u);
  EXPECT_EQ(shape(diff.hunks[0]), (std::vector<std::string>{" 1", "-2", "+2", "+3", " 4", " 5"}));
}

TEST(DiffCard, ChangesSixLinesApartShareAHunkSevenApartDoNot) {
  for (const auto& [gap, hunks] : std::vector<std::pair<int, std::size_t>>{{6, 1}, {7, 2}}) {
    const int second = 10 + gap + 1;
    std::string changed;
    for (int i = 1; i <= 40; ++i) {
      changed += (i == 10 || i == second ? "edited " : "line ") + std::to_string(i) + "\n";
    }
    const FileDiff diff = compute_file_diff("f", numbered_lines(40), changed);
    EXPECT_EQ(diff.hunks.size(), hunks) << "gap " << gap;
  }
}

TEST(DiffCard, RenamingOneWordMarksJustThatWordInBothLines) {
  const std::string before = "  const total = computeTotal(items, taxRate, discount, shippingCost);\n";
  const std::string after = "  const total = computeTotal(items, taxRate, discount, deliveryCost);\n";
  const FileDiff diff = compute_file_diff("f", before, after);
  ASSERT_EQ(diff.hunks.size(), 1u);
  const DiffLine& removed = diff.hunks[0].lines[0];
  const DiffLine& added = diff.hunks[0].lines[1];
  // Tokens break at white space, so the mark takes in the ");" attached to the name. Everything
  // before the token is equal, so one offset serves both lines.
  const std::uint64_t at = before.find("shippingCost);");
  EXPECT_EQ(removed.changed, (Marks{{at, at + std::string("shippingCost);").size()}}));
  EXPECT_EQ(added.changed, (Marks{{at, at + std::string("deliveryCost);").size()}}));
  EXPECT_EQ(removed.text.substr(at, 14), "shippingCost);");
}

TEST(DiffCard, OneWordChangedInAVeryLongLineIsMarkedAlone) {
  std::string before;
  for (int i = 0; i < 50000; ++i) before += "w" + std::to_string(i) + " ";
  std::string after = before;
  const std::size_t at = after.find("w25000 ");
  // The replacement is one byte longer than the six it replaces, so the two ranges start together
  // but end at at + 6 and at + 7. The line has 50000 words and as many spaces, so this also covers
  // word marking at a size where comparing every pair of tokens would be very slow.
  after.replace(at, 6, "renamed");
  const FileDiff diff = compute_file_diff("min.js", before + "\n", after + "\n");
  EXPECT_EQ(diff.hunks[0].lines[0].changed, (Marks{{at, at + 6}}));
  EXPECT_EQ(diff.hunks[0].lines[1].changed, (Marks{{at, at + 7}}));
}

// The lines are still paired as removed and added; only the marks are left out, because almost
// nothing is shared.
TEST(DiffCard, RewritingMostOfALineMarksNothing) {
  const FileDiff diff = compute_file_diff("f", "return a + b;\n", "throw new Error(\"not implemented\");\n");
  ASSERT_EQ(diff.hunks[0].lines.size(), 2u);
  EXPECT_TRUE(diff.hunks[0].lines[0].changed.empty());
  EXPECT_TRUE(diff.hunks[0].lines[1].changed.empty());
}

TEST(DiffCard, WordMarksAllowAtMostFortyPercentOfTheLongerLine) {
  // Ten bytes of which four change: 40 % keeps the marks; five bytes: 50 % drops them.
  const FileDiff kept = compute_file_diff("f", "aaaaa bbbb\n", "aaaaa cccc\n");
  // "bbbb" takes up bytes 6 to 9; the end, 10, is exclusive.
  EXPECT_EQ(kept.hunks[0].lines[0].changed, (Marks{{6, 10}}));
  const FileDiff dropped = compute_file_diff("f", "aaaa bbbbb\n", "aaaa ccccc\n");
  EXPECT_TRUE(dropped.hunks[0].lines[0].changed.empty());
}

TEST(DiffCard, AdjacentChangedTokensMergeIntoOneRange) {
  // "b", " " and "c" are three removed tokens in a row: one range.
  const FileDiff diff = compute_file_diff("f", "the quick brown fox jumps over b c\n", "the quick brown fox jumps over xy\n");
  // The shared text up to and including the space after "over" is 31 bytes long. "b c" therefore
  // covers 31 to 34 and "xy" 31 to 33.
  EXPECT_EQ(diff.hunks[0].lines[0].changed, (Marks{{31, 34}}));
  EXPECT_EQ(diff.hunks[0].lines[1].changed, (Marks{{31, 33}}));

  const FileDiff spaced = compute_file_diff("f", "alpha beta gamma delta epsilon zeta eta theta\n",
                                            "alpha beta gamma delta epsilon zeta eta  theta\n");
  // The run of white space is itself the changed token.
  EXPECT_EQ(spaced.hunks[0].lines[0].changed, (Marks{{39, 40}}));
  // One space and two spaces are different tokens, both starting at byte 39, so a change in
  // spacing alone is still marked.
  EXPECT_EQ(spaced.hunks[0].lines[1].changed, (Marks{{39, 41}}));
}

// Lines are compared with their line feed, so "b" and "b\n" differ, but the stored text leaves it
// out. Both entries read "b", and there is no changed word to mark.
TEST(DiffCard, ALastLineGainingItsLineFeedIsARemovalAndAnAdditionWithoutMarks) {
  const FileDiff diff = compute_file_diff("f", "a\nb", "a\nb\n");
  ASSERT_EQ(diff.hunks.size(), 1u);
  EXPECT_EQ(shape(diff.hunks[0]), (std::vector<std::string>{" 1", "-2", "+2"}));
  EXPECT_EQ(diff.hunks[0].lines[1].text, "b");
  EXPECT_EQ(diff.hunks[0].lines[2].text, "b");
  EXPECT_TRUE(diff.hunks[0].lines[1].changed.empty());
  EXPECT_TRUE(diff.hunks[0].lines[2].changed.empty());
}

TEST(DiffCard, OnlyTheFirstOfThreeRemovedLinesIsPairedWithTheOneAdded) {
  const FileDiff diff =
      compute_file_diff("f", "keep\nvalue = compute(alpha, beta)\nother line\nthird line\n",
                        "keep\nvalue = compute(alpha, gamma)\n");
  ASSERT_EQ(diff.hunks.size(), 1u);
  // Removals come before additions, and pairing goes by position: the first removed line, at index
  // 1, belongs with the added line at index 4. The other two removed lines have no partner and so
  // no marks.
  EXPECT_EQ(shape(diff.hunks[0]), (std::vector<std::string>{" 1", "-2", "-3", "-4", "+2"}));
  EXPECT_FALSE(diff.hunks[0].lines[1].changed.empty());
  EXPECT_TRUE(diff.hunks[0].lines[2].changed.empty());
  EXPECT_TRUE(diff.hunks[0].lines[3].changed.empty());
  EXPECT_FALSE(diff.hunks[0].lines[4].changed.empty());
}

TEST(DiffCard, CarriageReturnsStayInTheText) {
  const FileDiff diff = compute_file_diff("f", "a\r\n", "b\r\n");
  // Only the line feed is taken off the text. A carriage return belongs to the line, so a change
  // of line ending would remain a difference.
  EXPECT_EQ(diff.hunks[0].lines[0].text, "a\r");
  EXPECT_EQ(diff.hunks[0].lines[1].text, "b\r");
}

TEST(DiffCard, InvalidUtf8IsDiffedByteForByteWithoutFailing) {
  const FileDiff diff = compute_file_diff("f", "x = \xff\xfe old value here\n", "x = \xff\xfe new value here\n");
  ASSERT_EQ(diff.hunks.size(), 1u);
  // Four bytes of "x = ", the two invalid bytes and a space put "old" at byte 7. Counting
  // replacement characters or code points instead could shift the range.
  EXPECT_EQ(diff.hunks[0].lines[0].changed, (Marks{{7, 10}}));
}

TEST(PushEditDiff, NoChangeGivesAPlainToolLineNamedByTheOldText) {
  App app;
  // With equal texts there are no hunks to show, so a running ToolCall is added in place of a
  // card. An empty old text names it "Write", any other "Edit".
  push_edit_diff(app, "src/a.ts", "same\n", "same\n");
  push_edit_diff(app, "src/b.ts", "", "");
  ASSERT_EQ(app.transcript.size(), 2u);
  const auto& edit = std::get<ToolCall>(app.transcript[0].kind);
  EXPECT_EQ(edit.name, "Edit");
  EXPECT_EQ(edit.arg, "src/a.ts");
  EXPECT_EQ(edit.status, ToolStatus::Running);
  EXPECT_EQ(std::get<ToolCall>(app.transcript[1].kind).name, "Write");
}

TEST(PushEditDiff, TheSameEditTwiceInARowShowsOnce) {
  App app;
  // Set beforehand to show that adding a diff card clears the name of the current tool batch.
  app.tool_batch_name = "Read";
  push_edit_diff(app, "a.ts", "x\n", "y\n");
  // The newest entry already has the same path and hunks, so nothing is added.
  push_edit_diff(app, "a.ts", "x\n", "y\n");
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.tool_batch_name, std::nullopt);
  const ChatMessage& card = app.transcript.back();
  EXPECT_EQ(card.role, ChatRole::Host);
  EXPECT_FALSE(card.collapsed);
  EXPECT_TRUE(std::holds_alternative<FileDiff>(card.kind));

  push_edit_diff(app, "b.ts", "x\n", "y\n");  // another path
  // The earlier card for a.ts now has b.ts after it, so the repeat is added and the count reaches
  // 3.
  push_edit_diff(app, "a.ts", "x\n", "y\n");  // only the newest entry is compared
  EXPECT_EQ(app.transcript.size(), 3u);
}

TEST(HunksEqual, ComparesEveryField) {
  // One short word differs, which is little enough for marks to be kept. That matters below:
  // clearing marks that were already empty would change nothing, and the check would fail.
  const std::vector<DiffHunk> base = compute_file_diff("f", "a b c d e f\n", "a b c d e g\n").hunks;
  std::vector<DiffHunk> other = base;
  EXPECT_TRUE(hunks_equal(base, other));
  other[0].lines[0].changed.clear();
  EXPECT_FALSE(hunks_equal(base, other));
  other = base;
  other[0].lines[1].line_no = 9;
  EXPECT_FALSE(hunks_equal(base, other));
  other = base;
  // An additional empty hunk must count as a difference, so the lengths are compared and not just
  // the common part.
  other.emplace_back();
  EXPECT_FALSE(hunks_equal(base, other));
}

TEST(DiffCard, AWholeRewriteOfALargeFileStaysALinearPass) {
  // Tens of thousands of lines per side: an n·m table would need billions of cells.
  const FileDiff diff = compute_file_diff("big", numbered_lines(40000, "old "), numbered_lines(40000, "new "));
  EXPECT_EQ(diff.removed, 40000u);
  EXPECT_EQ(diff.added, 40000u);
  // No line is shared, so there is no context to split at: one hunk holds all 40000 removals
  // followed by all 40000 additions.
  ASSERT_EQ(diff.hunks.size(), 1u);
  EXPECT_EQ(diff.hunks[0].lines.front().tag, "-");
  EXPECT_EQ(diff.hunks[0].lines.back().tag, "+");
}

}  // namespace
}  // namespace tolvar::tui
