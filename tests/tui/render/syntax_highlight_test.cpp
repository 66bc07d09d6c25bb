/*
 * Checks how code gets its colours: a fence word becomes a language key, the key and the block's
 * lines become styled spans, and a token kind picks the palette role. The last test runs the same
 * path through markdown_to_lines, including the fallback for a language the block highlighter does
 * not handle.
 */
#include "tui/render/syntax_highlight.hpp"

#include <gtest/gtest.h>

#include "dark_theme.hpp"
#include "spans_text.hpp"
#include "tui/render/markdown.hpp"

namespace tolvar::tui::render {
namespace {

using testing::find_span;
using testing::joined;
using testing::kDark;

// Matching is case-sensitive, so "JSON" finds nothing. Callers have to lower the word first, as
// the "Python" fence below shows. A key does not promise highlighting: "kts" gives "kt", which
// highlight_block turns down.
TEST(SyntaxHighlight, FenceWordsMapToKeys) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"c", "c"},       {"h", "c"},        {"rust", "rs"},  {"python3", "py"}, {"node", "js"},   {"tsx", "ts"},
      {"golang", "go"}, {"kts", "kt"},     {"c++", "cpp"},  {"hxx", "cpp"},    {"c#", "cs"},     {"shellscript", "sh"},
      {"yml", "yaml"},  {"svg", "xml"},    {"jsonc", "json"}, {"xhtml", "html"}, {"scala", "scala"},
      {"go-template", std::nullopt},     {"", std::nullopt}, {"JSON", std::nullopt},
  };
  for (const auto& [word, key] : cases) EXPECT_EQ(highlight_key(word), key) << word;
}

TEST(SyntaxHighlight, KindsMapToRoles) {
  const std::pair<std::string_view, Role> cases[] = {
      {"keyword", Role::Purple}, {"attribute", Role::Purple}, {"string", Role::Success}, {"digit", Role::Orange},
      {"namespace", Role::Teal}, {"macro", Role::Indigo},     {"comment", Role::Muted},  {"operator", Role::Code},
      {"link", Role::AccentBright}, {"variable", Role::Text}, {"", Role::Text},
  };
  // Kinds without a colour of their own, the empty one included, fall back to plain text.
  for (const auto& [kind, role] : cases) EXPECT_EQ(syntax_role(kind), role) << kind;
}

TEST(SyntaxHighlight, ABlockIsHighlightedAcrossLines) {
  const auto lines = highlight_block("py", {"x = '''open", "still\tstring", "'''  # done", "def f(): pass"}, kDark);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 4U);
  // A tab becomes four spaces wherever it stands; filling up to a multiple of four would give
  // three here.
  EXPECT_EQ(joined((*lines)[1]), "still    string");
  // The middle of a multi-line string is a string, because the block is one run.
  for (const auto& span : (*lines)[1]) EXPECT_EQ(span.style.fg, kDark[Role::Success]) << span.content;
  // find_span compares the whole span, so this also checks that the comment is split from the
  // closing quotes. The pointer refers into `lines`.
  const auto* comment = find_span((*lines)[2], "# done");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->style.fg, kDark[Role::Muted]);
  const auto* def = find_span((*lines)[3], "def");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->style.fg, kDark[Role::Purple]);

  EXPECT_FALSE(highlight_block("kt", {"val x = 1"}, kDark));
}

TEST(SyntaxHighlight, CodeBlocksUseItAndFallBackLineByLine) {
  const auto block = markdown_to_lines("```Python\nx = '''a\nb'''\n```", MarkdownOptions{kDark, 80});
  // A header, the two code lines and a footer.
  ASSERT_EQ(block.size(), 4U);
  EXPECT_EQ(joined(block[0]), "  ┌── python ");
  const auto* inside = find_span(block[2], "b'''");
  ASSERT_NE(inside, nullptr) << joined(block[2]);
  EXPECT_EQ(inside->style.fg, kDark[Role::Success]);

  // Kotlin has no definition here: the per-line lexer colours it (no tab expansion).
  const auto kotlin = markdown_to_lines("```kotlin\nval\tx = 1\n```", MarkdownOptions{kDark, 80});
  EXPECT_EQ(joined(kotlin[1]), "  val\tx = 1");
  const auto* number = find_span(kotlin[1], "1");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->style.fg, kDark[Role::Orange]);
}

}  // namespace
}  // namespace tolvar::tui::render
