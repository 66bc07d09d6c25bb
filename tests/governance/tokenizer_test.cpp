/*
 * Tests the splitting of source text into code, string, comment and markup spans, and the
 * functions that remove comments or blank out literals. Spans hold character positions, not byte
 * offsets, so strip_comments needs the same text that was tokenized. A helper turns spans back
 * into text for easy comparison. code_text must give the same result as tokenizing and stripping,
 * which one test checks over a list of awkward inputs.
 */
#include "governance/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "governance/blanking.hpp"

namespace tolvar::governance {
namespace {

using K = TokenKind;

// Pairs each span's kind with its text. The input must be valid UTF-8, because the character map
// trusts each lead byte for the length.
std::vector<std::pair<K, std::string>> pieces(std::string_view text) {
  std::vector<std::pair<K, std::string>> out;
  const auto spans = tokenize(text);
  // Map character positions back to bytes.
  std::vector<std::size_t> byte_of;
  for (std::size_t i = 0; i < text.size();) {
    byte_of.push_back(i);
    unsigned char b = text[i];
    // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so that character takes two
    // bytes. Without the unsigned type, bytes above 0x7F could be negative and pass as ASCII.
    i += b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
  }
  // The extra entry lets a span that ends after the last character find its byte offset.
  byte_of.push_back(text.size());
  for (const auto& s : spans) {
    std::size_t end = std::min(s.end, byte_of.size() - 1);
    out.emplace_back(s.kind, std::string(text.substr(byte_of[s.start], byte_of[end] - byte_of[s.start])));
  }
  return out;
}

using Pieces = std::vector<std::pair<K, std::string>>;

TEST(Tokenize, LineComment) {
  EXPECT_EQ(pieces("a // b"), (Pieces{{K::Code, "a "}, {K::Comment, "// b"}}));
  EXPECT_EQ(strip_comments(tokenize("a // b"), "a // b"), "a ");
}

TEST(Tokenize, SlashesInsideString) {
  const std::string text = "x = \"//no\" // yes";
  EXPECT_EQ(pieces(text), (Pieces{{K::Code, "x = "}, {K::String, "\"//no\""}, {K::Code, " "}, {K::Comment, "// yes"}}));
  EXPECT_EQ(strip_comments(tokenize(text), text), "x = \"//no\" ");
}

TEST(Tokenize, EscapesAndUnclosedLiterals) {
  EXPECT_EQ(pieces("'it\\'s'"), (Pieces{{K::String, "'it\\'s'"}}));
  EXPECT_EQ(pieces("`a\\`b`"), (Pieces{{K::String, "`a\\`b`"}}));
  // The apostrophe in don't opens a string, and with no closing quote it runs across the newline
  // to the end. A # does not start a comment.
  EXPECT_EQ(pieces("# don't\nx"), (Pieces{{K::Code, "# don"}, {K::String, "'t\nx"}}));
  const auto trailing = tokenize("'abc\\");
  ASSERT_EQ(trailing.size(), 1u);
  EXPECT_EQ(trailing[0].end, 6u);  // one past the end, allowed for a trailing escape
  EXPECT_EQ(strip_comments(trailing, "'abc\\"), "'abc\\");
}

TEST(Tokenize, BlockComments) {
  EXPECT_EQ(pieces("/* a */b"), (Pieces{{K::Comment, "/* a */"}, {K::Code, "b"}}));
  EXPECT_EQ(pieces("x /* open"), (Pieces{{K::Code, "x "}, {K::Comment, "/* open"}}));
  // The slash right after the opening cannot also close the comment, so the search for the end
  // starts after both opening characters.
  EXPECT_EQ(pieces("/*/ x */"), (Pieces{{K::Comment, "/*/ x */"}}));
  EXPECT_EQ(strip_comments(tokenize("a/* x\ny */  b"), "a/* x\ny */  b"), "a  b");
  // A line comment leaves its newline in place, unlike a block comment, which takes the newlines
  // inside it along.
  EXPECT_EQ(strip_comments(tokenize("a // x\nb"), "a // x\nb"), "a \nb");
}

TEST(Tokenize, MarkupText) {
  EXPECT_EQ(pieces("<p>Hello</p>"), (Pieces{{K::Code, "<p>"}, {K::MarkupText, "Hello"}, {K::Code, "</p>"}}));
  EXPECT_EQ(pieces("if (a > b) {"), (Pieces{{K::Code, "if (a > b) {"}}));
  EXPECT_EQ(pieces("x > y"), (Pieces{{K::Code, "x >"}, {K::MarkupText, " y"}}));
  // White space alone between tags is not markup text and stays in the code span.
  EXPECT_EQ(pieces("<a>  </a>"), (Pieces{{K::Code, "<a>  </a>"}}));
  EXPECT_EQ(pieces("a >< b"), (Pieces{{K::Code, "a >< b"}}));
}

TEST(Tokenize, EmptyAndAllComment) {
  EXPECT_TRUE(tokenize("").empty());
  EXPECT_EQ(strip_comments(tokenize(""), ""), "");
  EXPECT_EQ(strip_comments(tokenize("// only"), "// only"), "");
}

TEST(Tokenize, PositionsAreCharacters) {
  const std::string text = "\"\xC3\xA9\" // c";
  const auto spans = tokenize(text);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[2].kind, K::Comment);
  // The accented letter is two bytes but one character, so the comment starts at 4; a byte count
  // would give 5.
  EXPECT_EQ(spans[2].start, 4u);
  EXPECT_EQ(strip_comments(spans, text), "\"\xC3\xA9\" ");
}

// Spans must be non-empty and touch each other with no gap. The text is pure ASCII, so the last
// end can be compared with the byte size.
TEST(Tokenize, SpansCoverTheText) {
  const std::string text = "const a = '<b>' // x\n<div>Hi {name}</div>/* y */`t${1}`";
  std::size_t at = 0;
  for (const auto& s : tokenize(text)) {
    EXPECT_EQ(s.start, at);
    EXPECT_LT(s.start, s.end);
    at = s.end;
  }
  EXPECT_EQ(at, text.size());
}

TEST(CodeText, MatchesStripComments) {
  for (const std::string text :
       {"a // b", "x = \"//no\" // yes", "'it\\'s' /* c */ d", "/*/ x */y", "a/* x\ny */  b", "'abc\\", "\"\xC3\xA9\" // c",
        "<p>Hello</p> // x", "`a ${b // c} d` // e", "/* open", "url = 'http://x' // http://y", "a / b / c"}) {
    EXPECT_EQ(code_text(text), strip_comments(tokenize(text), text)) << text;
  }
}

TEST(BlankStringLiterals, Literals) {
  EXPECT_EQ(blank_string_literals("\"x\\\"y\""), std::string(6, ' '));
  EXPECT_EQ(blank_string_literals("a 'b' c"), "a     c");
  // Backtick literals are kept here, although the tokenizer calls them strings. The unclosed quote
  // is blanked to the end.
  EXPECT_EQ(blank_string_literals("`t` 'x"), "`t`   ");
  // An escaped quote outside a literal opens nothing, so only the final quote is blanked.
  EXPECT_EQ(blank_string_literals("\\'a'"), "\\'a ");
  // One space replaces each character, so three spaces stand for a literal of four bytes.
  // Character columns hold, byte offsets do not.
  EXPECT_EQ(blank_string_literals("s = \"\xC3\xA9\";"), "s =    ;");
  // The newline inside the literal becomes a space too, so line numbers after it can shift.
  EXPECT_EQ(blank_string_literals("\"a\nb\""), "     ");
  EXPECT_TRUE(holds_string_literal("x = 'a'"));
  EXPECT_FALSE(holds_string_literal("x = \\'a"));
  EXPECT_FALSE(holds_string_literal("x = `a`"));
}

}  // namespace
}  // namespace tolvar::governance
