/*
 * Builds FileDiff values by hand, passes them to diff_card and compares the card's lines as text,
 * then looks into single spans for colours. The cases cover the full layout (header, numbered
 * rows, gaps between hunks, closing rule), the cap of 200 diff lines, the marking of changed words
 * and the one-line folded form. Highlighting depends on the language that diff_language reads from
 * the path, which is tested separately.
 */
#include "tui/render/diff_card.hpp"

#include <gtest/gtest.h>

#include "dark_theme.hpp"
#include "spans_text.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::render {
namespace {

using testing::kDark;
using testing::texts;

// The 40 columns are the width that tinted rows are padded to below.
const DiffCardContext kContext{kDark, i18n::Lang::En, false, 40};

// The pairs in `changed` are byte offsets into the text, start included and end excluded; without
// them no word is marked.
DiffLine line(std::string tag, std::optional<std::uint32_t> number, std::string text,
              std::vector<std::vector<std::uint64_t>> changed = {}) {
  return DiffLine{std::move(tag), number, std::move(text), std::move(changed)};
}

// Context lines numbered from 1, so the count also sets the gutter width: 12 lines need two
// digits.
DiffHunk numbered_hunk(std::size_t count) {
  DiffHunk hunk;
  for (std::size_t i = 0; i < count; ++i) hunk.lines.push_back(line(" ", static_cast<std::uint32_t>(i + 1), "x"));
  return hunk;
}

TEST(DiffCardRows, HeaderGutterTintAndClosingRule) {
  // One header, three rows and the closing rule make five lines. Numbers are right-aligned to the
  // widest one, so 9 gets an extra blank to line up with 10.
  FileDiff diff{"src/main.rs", 1, 1, {DiffHunk{{line(" ", 9, "a"), line("-", 10, "old"), line("+", 10, "new")}}}, false};
  const auto lines = diff_card(diff, kContext);
  const auto text = texts(lines);
  ASSERT_EQ(text.size(), 5U);
  EXPECT_EQ(text[0], "┄┄ src/main.rs (+1 −1) ");
  EXPECT_EQ(text[1], "   9 a");
  // Only the start is compared, since tinted rows carry padding blanks after the text.
  EXPECT_TRUE(text[2].starts_with("- 10 old"));
  EXPECT_TRUE(text[3].starts_with("+ 10 new"));
  EXPECT_EQ(text[4], "┄┄┄┄┄┄┄┄┄┄");
  for (const auto& l : lines) {
    EXPECT_EQ(l.indent, 2U);
    EXPECT_EQ(l.indent_color, kDark[Role::Success]);
    EXPECT_FALSE(l.fill);
  }
  // Tinted lines reach the wrap width, every span on the tint.
  for (std::size_t i : {2, 3}) {
    EXPECT_EQ(toolkit::Line(lines[i].line).width(), 40U);
    const auto tint = i == 2 ? kDark[Role::DiffDelBg] : kDark[Role::DiffAddBg];
    for (const auto& span : lines[i].line) EXPECT_EQ(span.style.bg, tint) << i;
  }
  // The context row has no tint.
  EXPECT_FALSE(lines[1].line.back().style.bg);
  // Span 0 is the gutter and span 1 the text; a removed row keeps the removal colour instead of
  // syntax colours, even in a .rs file.
  EXPECT_EQ(lines[2].line[1].style.fg, kDark[Role::DiffDel]);
}

TEST(DiffCardRows, GapsBetweenHunksAndTheTwoHundredLineCap) {
  struct Case {
    std::vector<std::size_t> hunks;
    std::size_t lines;          // card lines in all
    std::optional<std::string> truncation;
  };
  // The cap counts diff lines over all hunks, not headers or gaps. With {150, 150} the second hunk
  // gets 50 rows and 100 are reported as left. With {200, 7} the gap is still drawn although no
  // row of the second hunk fits, hence 1 + 200 + 1 + 1 + 1.
  const Case cases[] = {
      {{}, 2, std::nullopt},
      {{2, 3}, 1 + 2 + 1 + 3 + 1, std::nullopt},
      {{200}, 1 + 200 + 1, std::nullopt},
      {{250}, 1 + 200 + 1 + 1, "… 50 more lines (open the file to view)"},
      {{150, 150}, 1 + 150 + 1 + 50 + 1 + 1, "… 100 more lines (open the file to view)"},
      {{200, 7}, 1 + 200 + 1 + 1 + 1, "… 7 more lines (open the file to view)"},
  };
  for (const Case& c : cases) {
    FileDiff diff{"f", 0, 0, {}, false};
    for (std::size_t count : c.hunks) diff.hunks.push_back(numbered_hunk(count));
    const auto text = texts(diff_card(diff, kContext));
    ASSERT_EQ(text.size(), c.lines) << c.hunks.size();
    EXPECT_EQ(text.back(), "┄┄┄┄┄┄┄┄┄┄");
    if (c.truncation) {
      EXPECT_EQ(text[text.size() - 2], *c.truncation);
    }
    std::size_t gaps = 0;
    for (const auto& l : text) gaps += l.ends_with(" ⋮") ? 1 : 0;
    // The empty case is split off because size() - 1 would wrap around on an unsigned zero.
    EXPECT_EQ(gaps, c.hunks.empty() ? 0 : c.hunks.size() - 1);
  }
  // The gap sits after the gutter: width of the largest number plus one.
  FileDiff two{"f", 0, 0, {numbered_hunk(12), numbered_hunk(1)}, false};
  // Index 13 is the gap: the header is 0 and the twelve rows are 1 to 12.
  EXPECT_EQ(texts(diff_card(two, kContext))[13], "    ⋮");
}

TEST(DiffCardRows, ChangedWordsAreBoldAndTheRestColouredByExtension) {
  FileDiff diff{"lib/app.PY", 1, 0, {DiffHunk{{line("+", 3, "x = foo + 1", {{4, 7}})}}}, false};
  // Kept in a variable because `row` and the spans found in it point into the card.
  const auto card = diff_card(diff, kContext);
  const Spans& row = card[1].line;
  const auto* word = testing::find_span(row, "foo");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->style.fg, kDark[Role::DiffAddStrong]);
  EXPECT_TRUE(word->style.add.contains(toolkit::Modifier::bold()));
  const auto* one = testing::find_span(row, "1");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->style.fg, kDark[Role::Orange]);

  // Ranges out of order, empty or inside a character colour the line whole.
  for (const auto& bad : std::vector<std::vector<std::vector<std::uint64_t>>>{{{5, 5}}, {{4, 7}, {1, 2}}, {{0, 99}}, {{1, 2}}}) {
    // "é z" is four bytes and é takes two of them, so {1, 2} starts inside é and {0, 99} ends past
    // the text.
    FileDiff other{"a.txt", 0, 1, {DiffHunk{{line("-", 1, "é z", bad)}}}, false};
    const auto other_card = diff_card(other, kContext);
    const Spans& removed = other_card[1].line;
    EXPECT_EQ(removed[1].content, "é z");
    EXPECT_EQ(removed[1].style.fg, kDark[Role::DiffDel]);
  }
}

// The extension is lower-cased and may have at most 12 characters: 12 pass, 13 do not. A dot in a
// directory name does not count.
TEST(DiffCardRows, LanguageComesFromAShortExtension) {
  EXPECT_EQ(diff_language("a/b/Main.PY"), "py");
  EXPECT_EQ(diff_language("Makefile"), std::nullopt);
  EXPECT_EQ(diff_language("dir.d/file"), std::nullopt);
  EXPECT_EQ(diff_language("x.abcdefghijklm"), std::nullopt);
  EXPECT_EQ(diff_language("x.abcdefghijkl"), "abcdefghijkl");
}

TEST(DiffCardRows, AFoldedCardIsOneLine) {
  FileDiff diff{"a.rs", 3, 2, {numbered_hunk(30)}, true};
  // The counts come from the FileDiff's own fields; the hunk here holds only context lines.
  EXPECT_EQ(texts(diff_card(diff, kContext)), std::vector<std::string>{"a.rs (+3 −2) · Ctrl+O expand all"});
  DiffCardContext expanded = kContext;
  expanded.expand_all = true;
  // expand_all overrides the diff's folded flag: header, 30 rows and closing rule.
  EXPECT_EQ(diff_card(diff, expanded).size(), 32U);
}

}  // namespace
}  // namespace tolvar::tui::render
