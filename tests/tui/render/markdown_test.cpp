/*
 * Feeds short Markdown replies to the renderer and compares the returned lines of styled spans
 * with exact expectations. Two routes are used: layout checks flatten each line to plain text and
 * compare whole strings, while style checks keep the spans and look at colour and modifiers by
 * index or by content. Span order therefore matters, since in most lines index 0 is the left
 * margin and the marker or text starts at index 1. List labels, span truncation and plain lines
 * are tested by calling their functions directly. The tests share no mutable state and can run in
 * any order.
 */
#include "tui/render/markdown.hpp"

#include <gtest/gtest.h>

#include "dark_theme.hpp"
#include "spans_text.hpp"
#include "tui/render/markdown_table.hpp"

namespace tolvar::tui::render {
namespace {

using testing::find_span;
using testing::kDark;
using testing::texts;
using toolkit::Modifier;
using toolkit::Span;

// Width 0 stands for no known width, so a table keeps its natural size; table tests pass a real
// width.
std::vector<Spans> render(std::string_view markdown, std::size_t width = 0) {
  return markdown_to_lines(markdown, MarkdownOptions{kDark, width});
}

std::vector<std::string> render_text(std::string_view markdown, std::size_t width = 0) {
  return texts(render(markdown, width));
}

// Looks only at the modifiers the span adds, so colours need their own check.
bool has(const Span& span, Modifier modifier) { return span.style.add.contains(modifier); }

TEST(Markdown, BlocksBecomeLinesWithTheirMarginsAndMarkers) {
  struct Case {
    std::string markdown;
    std::vector<std::string> lines;
  };
  // Some rows pin less obvious rules. Numbering takes its start from the first item alone, so 7,
  // 1, 1 shows as 7, 8, 9. Loose and tight lists come out the same, and a soft line break stays a
  // break. Inline HTML tags vanish but their text stays, whereas an HTML block disappears whole. A
  // rule inside a list item is drawn from the left edge, and blocks without content give no lines,
  // not even a margin.
  const Case cases[] = {
      {"", {}},
      {"  \n\t\n", {}},
      {"# Title", {" Title"}},
      {"para\n\n## Head", {" para", "", " Head"}},
      {"one\ntwo", {" one", " two"}},
      {"- a\n- b", {" • a", " • b"}},
      {"- a\n\n- b", {" • a", " • b"}},
      {"- first\n  more", {" • first", "   more"}},
      {"1. a\n   1. b\n      1. c\n         1. d", {" 1. a", "   1. b", "     a. c", "       i. d"}},
      {"7. x\n1. y\n1. z", {" 7. x", " 8. y", " 9. z"}},
      {"- [ ] todo\n- [x] done", {" ☐ todo", " ☑ done"}},
      {"> quoted", {"│  quoted"}},
      {"> > deep", {"│ │  deep"}},
      {"---", {"────────────────────────"}},
      {"- item\n\n  ---\n\nafter", {" • item", "────────────────────────", "", " after"}},
      {"a <b>bold</b> c\n\n<div>\nblock\n</div>", {" a bold c"}},
      {"# ", {}},
      {"> ", {}},
      {"text\n\n```\ncode\n```\n\nmore", {" text", "", "  ┌── code ", "  code", "  └──────────", "", " more"}},
  };
  for (const Case& c : cases) EXPECT_EQ(render_text(c.markdown), c.lines) << c.markdown;
}

// Inline code is the exception to the heading style: it takes its own colour and loses the bold.
TEST(Markdown, HeadingsAreBoldPurpleAndTheTopTwoUnderlined) {
  const auto h1 = render("# Big *em* `code`");
  ASSERT_EQ(h1.size(), 1U);
  ASSERT_EQ(h1[0][0].content, " ");
  const Span& big = h1[0][1];
  EXPECT_EQ(big.style.fg, kDark[Role::Purple]);
  EXPECT_TRUE(has(big, Modifier::bold()));
  EXPECT_TRUE(has(big, Modifier::underlined()));
  const Span* em = find_span(h1[0], "em");
  ASSERT_NE(em, nullptr);
  EXPECT_EQ(em->style, big.style);  // emphasis does not apply inside a heading
  const Span* code = find_span(h1[0], "code");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->style.fg, kDark[Role::AccentBright]);
  EXPECT_FALSE(has(*code, Modifier::bold()));

  const auto h3 = render("### Small");
  EXPECT_TRUE(has(h3[0][1], Modifier::bold()));
  EXPECT_FALSE(has(h3[0][1], Modifier::underlined()));
}

TEST(Markdown, InlineStylesStackAndQuotesAreItalicMuted) {
  // Copies the line out of the temporary vector; a reference here would dangle, and so would the
  // span pointers found in it below.
  const auto line = render("*it* **bo** ~~st~~ ***both*** `co`")[0];
  struct Case {
    const char* text;
    Modifier modifiers;
    Role role;
  };
  // Modifiers are compared as a whole set, so a style leaking from a neighbouring span fails as
  // surely as a missing one.
  const Case cases[] = {
      {"it", Modifier::italic(), Role::Text},
      {"bo", Modifier::bold(), Role::Text},
      {"st", Modifier::crossed_out(), Role::Text},
      {"both", Modifier::italic() | Modifier::bold(), Role::Text},
      {"co", Modifier::none(), Role::AccentBright},
  };
  for (const Case& c : cases) {
    const Span* span = find_span(line, c.text);
    ASSERT_NE(span, nullptr) << c.text;
    EXPECT_EQ(span->style.add, c.modifiers) << c.text;
    EXPECT_EQ(span->style.fg, kDark[c.role]) << c.text;
  }

  const auto quote = render("> said")[0];
  // The three spans are the bar, the one-column margin and the text, which is why the text is read
  // at index 2.
  ASSERT_EQ(quote.size(), 3U);
  EXPECT_EQ(quote[0].content, "│ ");
  EXPECT_EQ(quote[0].style.fg, kDark[Role::Muted]);
  EXPECT_EQ(quote[2].style.fg, kDark[Role::Muted]);
  EXPECT_TRUE(has(quote[2], Modifier::italic()));

  const auto items = render("- a\n- [ ] b\n- [x] c");
  // Index 1 is the marker after the margin: a bullet and a ticked box share one colour, and an
  // open box is muted.
  EXPECT_EQ(items[0][1].style.fg, kDark[Role::Info]);
  EXPECT_EQ(items[1][1].style.fg, kDark[Role::Muted]);
  EXPECT_EQ(items[2][1].style.fg, kDark[Role::Info]);
}

TEST(Markdown, LinksShowTheirTargetOnceAndBareAddressesStandOut) {
  const auto link = render("[docs](https://x.io)")[0];
  EXPECT_EQ(testing::joined(link), " docs (https://x.io)");
  const Span* text = find_span(link, "docs");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->style.fg, kDark[Role::AccentBright]);
  EXPECT_TRUE(has(*text, Modifier::underlined()));
  EXPECT_EQ(link.back().style.fg, kDark[Role::Muted]);

  // The visible text already is the target here, so no parenthesised copy follows it.
  EXPECT_EQ(render_text("<https://x.io>"), std::vector<std::string>{" https://x.io"});
  // With no link text, the target itself stands in and takes the link colour instead of the muted
  // one.
  const auto empty = render("[](https://y.io)")[0];
  EXPECT_EQ(testing::joined(empty), " https://y.io");
  EXPECT_EQ(empty.back().style.fg, kDark[Role::AccentBright]);

  // The address must stop before the closing parenthesis and full stop, and its underscores must
  // not start emphasis. The last two words resemble addresses but lack "://", so they stay
  // ordinary text.
  const auto bare = render("see (https://a.b/c_d_e). httpx and http:/no")[0];
  const Span* address = find_span(bare, "https://a.b/c_d_e");
  ASSERT_NE(address, nullptr) << testing::joined(bare);
  EXPECT_EQ(address->style.fg, kDark[Role::AccentBright]);
  EXPECT_FALSE(has(*address, Modifier::underlined()));
  EXPECT_EQ(testing::joined(bare), " see (https://a.b/c_d_e). httpx and http:/no");
  for (const Span& span : bare) {
    // Compares by position in the line, not by content, to exempt only the span found above;
    // single-space spans such as the margin are skipped.
    if (&span != address && span.content != " ") {
      EXPECT_EQ(span.style.fg, kDark[Role::Text]) << span.content;
    }
  }
}

// Depths 0 and 1 use decimals, depth 2 letters and depth 3 roman numerals. Letters have no zero
// digit, so 26 is z, 27 is aa and 28 is ab. Numbers a scheme cannot write, 0 and, for roman, 4000,
// fall back to decimals.
TEST(Markdown, ListLabelsByDepth) {
  const std::tuple<std::size_t, std::uint64_t, std::string> cases[] = {
      {0, 3, "3."}, {1, 3, "3."}, {2, 1, "a."}, {2, 26, "z."}, {2, 27, "aa."}, {2, 28, "ab."}, {2, 0, "0."},
      {3, 4, "iv."}, {3, 1994, "mcmxciv."}, {3, 3999, "mmmcmxcix."}, {3, 4000, "4000."}, {5, 0, "0."},
  };
  for (const auto& [depth, number, label] : cases) EXPECT_EQ(list_label(depth, number), label);
}

TEST(MarkdownCode, FencedBlocksAreFramedAndColouredOnTheCodeBackground) {
  const auto lines = render("```JSON extra\n{\"a\": 1}\n\n\tx\n```");
  // Top frame, three code lines and bottom frame; the blank line inside the code counts and keeps
  // its indent and background.
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(testing::joined(lines[0]), "  ┌── json ");
  EXPECT_EQ(lines[0][1].style.fg, kDark[Role::Muted]);
  EXPECT_EQ(testing::joined(lines[2]), "  ");
  for (std::size_t i = 1; i <= 3; ++i) {
    for (const Span& span : lines[i]) EXPECT_EQ(span.style.bg, kDark[Role::CodeBg]) << i;
  }
  // The number's colour shows that highlighting ran although the fence tag was in capitals; the
  // label uses only the tag's first word, lowercased.
  const Span* number = find_span(lines[1], "1");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->style.fg, kDark[Role::Orange]);
  EXPECT_EQ(testing::joined(lines[4]), "  └──────────");

  EXPECT_EQ(render_text("    indented"), (std::vector<std::string>{"  ┌── code ", "  indented", "  └──────────"}));
  EXPECT_EQ(render_text("```go-template\n```"), (std::vector<std::string>{"  ┌── go-template ", "  └──────────"}));
  // Inside a list item the whole frame moves two columns right, while inside a quote, below, it
  // replaces the quote bar.
  EXPECT_EQ(render_text("- item\n\n  ```\n  x\n  ```"),
            (std::vector<std::string>{" • item", "    ┌── code ", "    x", "    └──────────"}));
  EXPECT_EQ(render_text("> ```\n> q\n> ```"), (std::vector<std::string>{"  ┌── code ", "  q", "  └──────────"}));
  // An unclosed fence is still drawn whole.
  EXPECT_EQ(render_text("```py\nx = 1"), (std::vector<std::string>{"  ┌── py ", "  x = 1", "  └──────────"}));
}

// Cells are joined by a five-column separator, and the rule covers each column plus two on either
// side of a crossing. For widths 1 and 2 that is 3 and 4 dashes, with the crossing right under the
// bar. When centring leaves an odd column, it goes right: "n" in 6 columns gets 2 before and 3
// after.
TEST(MarkdownTable, LaysColumnsOutByDisplayWidth) {
  const auto lines = render("| x | y |\n|---|---|\n| a | bb |", 80);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{" x  │  y ", " ───┼────", " a  │  bb"}));
  EXPECT_TRUE(has(lines[0][1], Modifier::bold()));
  EXPECT_EQ(lines[0][2].style.fg, kDark[Role::Code]);

  // CJK cells count two columns; right and centre alignment pad on the left.
  EXPECT_EQ(render_text("| 名字 | n |\n|---:|:---:|\n| 中文字 | abcdef |", 80),
            (std::vector<std::string>{"   名字  │    n   ", " ────────┼────────", " 中文字  │  abcdef"}));
  // A missing cell is empty and padded.
  EXPECT_EQ(render_text("| a | b |\n|---|---|\n| 1 |", 80), (std::vector<std::string>{" a  │  b", " ───┼───", " 1  │   "}));
}

TEST(MarkdownTable, WideTablesShrinkOrBecomeRecords) {
  const std::string wide =
      "| alpha column | beta column | gamma column | delta column |\n|---|---|---|---|\n"
      "| one one one one | two two two two | three three three | four four four four |";
  // Never shrunk with no width known.
  EXPECT_EQ(render(wide, 0)[1].size(), 8U);
  // The narrowest width that still gives a grid: 48 less 1 for the margin and 15 for three
  // separators leaves 32, or 8 for each of four columns. One column less, below, turns each cell
  // into its own "header: value" line.
  const auto grid = render(wide, 48);
  ASSERT_EQ(grid.size(), 3U);
  // Measures display columns rather than bytes, since the separators and the ellipsis take several
  // bytes each.
  for (const auto& line : grid) EXPECT_LE(toolkit::Line(line).width(), 48U) << testing::joined(line);
  EXPECT_NE(testing::joined(grid[2]).find("…"), std::string::npos);

  const auto records = render(wide, 47);
  ASSERT_EQ(records.size(), 4U);  // the trailing empty line is trimmed
  EXPECT_EQ(testing::joined(records[0]), " alpha column: one one one one");
  EXPECT_EQ(records[0][1].style.fg, kDark[Role::Purple]);
  EXPECT_TRUE(has(records[0][1], Modifier::bold()));
  EXPECT_EQ(testing::joined(records[3]), " delta column: four four four four");

  // A narrow table with only its header draws nothing.
  EXPECT_TRUE(render("| alpha | beta | gamma |\n|---|---|---|", 20).empty());
}

// The spans are 2 and 4 columns wide, so 6 fits uncut. Any cut reserves one column for the
// ellipsis: limit 5 leaves 4 for "ab中", but limit 4 leaves 3, and the result is just 3 wide. Limit
// 0 has no room even for the ellipsis.
TEST(MarkdownTable, TruncateSpansCutsToTheLimitWithAnEllipsis) {
  const Spans spans{Span("ab"), Span("中文")};
  EXPECT_TRUE(truncate_spans(spans, 0, kDark).empty());
  EXPECT_EQ(texts({truncate_spans(spans, 1, kDark)}), std::vector<std::string>{"…"});
  EXPECT_EQ(texts({truncate_spans(spans, 6, kDark)}), std::vector<std::string>{"ab中文"});
  EXPECT_EQ(texts({truncate_spans(spans, 5, kDark)}), std::vector<std::string>{"ab中…"});
  // A wide character that would straddle the limit is left out whole.
  EXPECT_EQ(texts({truncate_spans(spans, 4, kDark)}), std::vector<std::string>{"ab…"});
  EXPECT_EQ(truncate_spans(spans, 4, kDark).back().style.fg, kDark[Role::Muted]);
}

TEST(Markdown, PlainLineKeepsAMarginAndBlankLinesEmpty) {
  EXPECT_TRUE(plain_line("   ", kDark[Role::Text]).empty());
  const Spans line = plain_line("x y", kDark[Role::Text]);
  // The margin is part of the single text span here, not a span of its own as in rendered
  // Markdown.
  ASSERT_EQ(line.size(), 1U);
  EXPECT_EQ(line[0].content, " x y");
  EXPECT_EQ(line[0].style.fg, kDark[Role::Text]);
}

}  // namespace
}  // namespace tolvar::tui::render
