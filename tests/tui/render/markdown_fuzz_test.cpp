// Replies the base may send, hostile or broken, through the reply renderer:
// nothing escapes it, what it returns is whole UTF-8, and the text at the
// far end of the reply still shows. Seeded, so a failure replays.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "dark_theme.hpp"
#include "tui/render/reply_markdown.hpp"

namespace tolvar::tui::render {
namespace {

using testing::kDark;

std::string shown(const std::vector<Spans>& lines) {
  std::string out;
  for (const Spans& line : lines) {
    for (const toolkit::Span& span : line) out += span.content;
    out += '\n';
  }
  return out;
}

// Renders at `width`, expecting no exception, whole UTF-8 in every span and,
// when given, `last_word` somewhere in what shows.
void expect_survives(std::string_view markdown, std::size_t width, std::string_view last_word, std::string_view what) {
  std::vector<Spans> lines;
  ASSERT_NO_THROW(lines = render_markdown_safe(markdown, kDark[Role::Text], MarkdownOptions{kDark, width})) << what;
  ASSERT_FALSE(lines.empty()) << what;
  for (const Spans& line : lines) {
    for (const toolkit::Span& span : line) ASSERT_TRUE(text::is_valid_utf8(span.content)) << what;
  }
  if (!last_word.empty()) {
    EXPECT_NE(shown(lines).find(last_word), std::string::npos) << what;
  }
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(MarkdownFuzz, AdversarialRepliesRenderAndKeepTheirLastWord) {
  std::string wide_table = "|" + repeated(" c |", 5000) + "\n|" + repeated("---|", 5000) + "\n|" + repeated(" 値 |", 4999) +
                           " tailword |\n";
  const std::array<std::pair<std::string_view, std::string>, 9> cases{{
      {"10,000 nested quotes", repeated(">", 10000) + " tailword"},
      {"quotes nested up to 10,000 deep, a line each", [] {
         std::string out;
         for (std::size_t depth = 1; depth <= 10000; depth += 999) out += std::string(depth, '>') + " q\n";
         return out;
       }() + "tailword"},
      // Markers nested past any written depth are shown as plain text: the
      // parser's time grows with the square of the depth.
      {"10,000 nested list markers", repeated("- ", 10000) + "tailword"},
      {"10,000 list items nesting 100 deep and back", [] {
         std::string out;
         for (std::size_t item = 0; item < 10000; ++item) out += std::string(item % 100 * 2, ' ') + "- item\n";
         return out;
       }() + "\ntailword"},
      {"a 1 MB line", repeated("word ", 200000) + "tailword"},
      {"a 1 MB line of wide characters", repeated("表", 350000) + "tailword"},
      {"an unclosed fence", "text\n```rs\nfn main() {\n" + repeated("let x = 1;\n", 1000) + "tailword"},
      {"unclosed fences of both kinds", "~~~\n```\n~~~~\n" + repeated("`", 5000) + "\ntailword"},
      {"5,000 table columns", wide_table},
  }};
  for (const auto& [what, markdown] : cases) {
    expect_survives(markdown, 80, "tailword", what);
  }
}

// Random mixes of the pieces Markdown is made of, malformed on purpose.
TEST(MarkdownFuzz, OnlyNestingPastAnyWrittenDepthIsShownAsPlainText) {
  const MarkdownOptions options{kDark, 80};
  // Sixty-four levels are still Markdown: the markers become the renderer's own.
  const std::string written = shown(render_markdown_safe(repeated("- ", 64) + "deep", kDark[Role::Text], options));
  EXPECT_EQ(written.find("- - "), std::string::npos) << written;
  // One more and the reply shows as written.
  const std::string hostile = shown(render_markdown_safe(repeated("- ", 65) + "deep", kDark[Role::Text], options));
  EXPECT_NE(hostile.find(repeated("- ", 65) + "deep"), std::string::npos) << hostile;
}

TEST(MarkdownFuzz, RandomRepliesNeverEscapeTheRenderer) {
  static constexpr std::array<std::string_view, 34> kPieces{
      "# ",   "###### ", "> ",     "- ",    "* ",     "1. ",    "10) ",  "- [ ] ", "- [x] ", "```",   "```rs\n", "~~~",
      "\n",   "\n\n",    "    ",   "\t",    "|",      "| --- |", ":-:",   "**",     "*",      "_",     "~~",      "`",
      "[",    "](",      ")",      "<a>",   "&amp;",  "\\",     "設定",  "é",      "👍",     "\r\n"};
  std::mt19937 random(20261218);
  for (int round = 0; round < 300; ++round) {
    std::string markdown;
    const int pieces = std::uniform_int_distribution<int>(1, 400)(random);
    for (int i = 0; i < pieces; ++i) {
      if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
        markdown += "word";
      } else {
        markdown += kPieces[std::uniform_int_distribution<std::size_t>(0, kPieces.size() - 1)(random)];
      }
    }
    markdown += "\n\nlastword";
    const std::size_t width = std::uniform_int_distribution<std::size_t>(0, 120)(random);
    expect_survives(markdown, width, "lastword", "round " + std::to_string(round) + ": " + markdown.substr(0, 200));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tolvar::tui::render
