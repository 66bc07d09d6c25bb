/*
 * Runs single source lines through highlight_line and checks the spans that come back: their text,
 * their foreground, and that they carry no background or modifier. Expectations are written as
 * text and palette role; both sides become pairs of text and colour before they are compared. A
 * second group joins the spans again to show that a line survives highlighting, apart from
 * ill-formed bytes. The last test watches the cache of highlighted lines, which is kept per thread
 * and therefore gets a thread of its own.
 */
#include "tui/render/code_colour.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/text.hpp"

#include "dark_theme.hpp"
#include "spans_text.hpp"

namespace tolvar::tui::render {
namespace {

using testing::kDark;

// (text, role) of each span.
using Tokens = std::vector<std::pair<std::string, Role>>;
using Coloured = std::vector<std::pair<std::string, std::optional<toolkit::Color>>>;

// Resolves roles through kDark, the theme highlighted() passes too, so the comparison is by final
// colour and not by role.
Coloured coloured(const Tokens& tokens) {
  Coloured out;
  for (const auto& [text, role] : tokens) out.emplace_back(text, kDark[role]);
  return out;
}

Coloured highlighted(std::string_view line, std::optional<std::string_view> language) {
  Coloured out;
  for (const auto& span : highlight_line(line, language, kDark)) {
    // Highlighting may set the foreground only; these two checks run for every span of every case
    // in the table.
    EXPECT_FALSE(span.style.bg);
    EXPECT_TRUE(span.style.add.empty());
    out.emplace_back(span.content, span.style.fg);
  }
  return out;
}

TEST(CodeColour, ClassesTokensByLanguage) {
  struct Case {
    std::string line;
    std::optional<std::string> language;
    Tokens expected;
  };
  // Neighbouring tokens of one colour are not merged, so "x" and the blank after it stay two Text
  // spans. A comment-only line is one span with its indentation, a number takes in letters and
  // dots ("0x1F.max"), an unclosed quote runs to the end of the line, and a capital first letter
  // gives Teal even outside ASCII ("Ölsen"). In a diff, "-gone" is a removal but "--- a" is not.
  const Case cases[] = {
      {"", "rs", {{"", Role::Text}}},
      {"let x = 42;", "rs",
       {{"let", Role::Purple}, {" ", Role::Text}, {"x", Role::Text}, {" ", Role::Text}, {"=", Role::Code},
        {" ", Role::Text}, {"42", Role::Orange}, {";", Role::Code}}},
      {"SELECT a FROM t", "sql",
       {{"SELECT", Role::Teal}, {" ", Role::Text}, {"a", Role::Text}, {" ", Role::Text}, {"FROM", Role::Teal},
        {" ", Role::Text}, {"t", Role::Text}}},
      {"x = 1  # note", "py",
       {{"x", Role::Text}, {" ", Role::Text}, {"=", Role::Code}, {" ", Role::Text}, {"1", Role::Orange},
        {"  ", Role::Text}, {"# note", Role::Muted}}},
      {"    # only a comment", "py", {{"    # only a comment", Role::Muted}}},
      {R"(s = "a\"b" + c)", "js",
       {{"s", Role::Text}, {" ", Role::Text}, {"=", Role::Code}, {" ", Role::Text}, {R"("a\"b")", Role::Success},
        {" ", Role::Text}, {"+", Role::Code}, {" ", Role::Text}, {"c", Role::Text}}},
      {"0x1F.max", "rs", {{"0x1F.max", Role::Orange}}},
      {"Vec<u8>", "rs", {{"Vec", Role::Teal}, {"<", Role::Code}, {"u8", Role::Teal}, {">", Role::Code}}},
      {"-gone", "diff", {{"-gone", Role::DiffDel}}},
      {"+added", "diff", {{"+added", Role::DiffAdd}}},
      {"--- a", "diff", {{"-", Role::Code}, {"-", Role::Code}, {"-", Role::Code}, {" ", Role::Text}, {"a", Role::Text}}},
      // Unknown or no language: the default keywords, no comments.
      {"fn // x", "zig", {{"fn", Role::Purple}, {" ", Role::Text}, {"/", Role::Code}, {"/", Role::Code}, {" ", Role::Text}, {"x", Role::Text}}},
      {"def # x", std::nullopt, {{"def", Role::Purple}, {" # ", Role::Text}, {"x", Role::Text}}},
      {"x1 'open", "go", {{"x1", Role::Text}, {" ", Role::Text}, {"'open", Role::Success}}},
      {"café Ölsen", "py", {{"café", Role::Text}, {" ", Role::Text}, {"Ölsen", Role::Teal}}},
  };
  for (const Case& c : cases) {
    // The view points into the case's own string, which outlives the call.
    const auto language = c.language ? std::optional<std::string_view>(*c.language) : std::nullopt;
    EXPECT_EQ(highlighted(c.line, language), coloured(c.expected)) << c.line;
  }
}

TEST(CodeColour, SpansGiveTheLineBackOrItsLossyDecodingWhenItIsNotUtf8) {
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    std::string line;
    std::string shown;  // the spans' texts joined
  };
  // The euro sign is three bytes, so its first two alone are one cut-off character and give one
  // U+FFFD. In ED A0 80 the second byte may not follow ED, so the three bytes fail one by one and
  // give three.
  const Case cases[] = {
      {"let s = \"" + euro + "\"; // " + euro, "let s = \"" + euro + "\"; // " + euro},
      // A stray byte, a cut-off character before a valid one, a surrogate, in
      // a word, a string and a comment: each ill-formed part one U+FFFD, and
      // the characters after it are kept.
      {"ab\xff" "cd", "ab\xef\xbf\xbd" "cd"},
      {"x = \"\xe2\x82" + euro + "\"", "x = \"\xef\xbf\xbd" + euro + "\""},
      {"// \xed\xa0\x80 end", "// \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string joined;
    for (const auto& span : highlight_line(c.line, "rs", kDark)) {
      // Checked per span, because the joined text would still look right if a character were split
      // between two spans.
      EXPECT_TRUE(text::is_valid_utf8(span.content));
      joined += span.content;
    }
    EXPECT_EQ(joined, c.shown);
  }
}

TEST(CodeColour, TheThreadCacheKeepsTheMostRecent512Lines) {
  // A fresh thread starts with an empty cache.
  std::thread([] {
    for (int i = 0; i < 512; ++i) highlight_line("line " + std::to_string(i), "rs", kDark);
    EXPECT_EQ(highlight_cache_size(), 512U);
    // Using line 0 again makes it the most recent, so line 1 is evicted next.
    highlight_line("line 0", "rs", kDark);
    highlight_line("line 512", "rs", kDark);
    EXPECT_EQ(highlight_cache_size(), 512U);
    EXPECT_TRUE(highlight_cache_holds("line 0", "rs", kDark));
    EXPECT_FALSE(highlight_cache_holds("line 1", "rs", kDark));
    EXPECT_TRUE(highlight_cache_holds("line 2", "rs", kDark));
    // The theme and the language are part of the key.
    EXPECT_FALSE(highlight_cache_holds("line 2", "rs", Theme{true}));
    EXPECT_FALSE(highlight_cache_holds("line 2", std::nullopt, kDark));
    // The same text and language under two themes must give two colours, which would fail if one
    // theme's cached spans were handed out for the other.
    EXPECT_NE(highlight_line("let", "rs", Theme{true})[0].style.fg, highlight_line("let", "rs", kDark)[0].style.fg);
  }).join();
}

}  // namespace
}  // namespace tolvar::tui::render
