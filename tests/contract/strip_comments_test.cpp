#include "contract/strip_comments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::contract {
namespace {

struct StripCase {
  std::string name;
  std::string input;
  SourceKind kind;
  std::string expected;
};

void PrintTo(const StripCase& c, std::ostream* out) { *out << c.name; }

class StripComments : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripComments, GivesTheTextWithoutItsComments) {
  EXPECT_EQ(strip_comments(GetParam().input, GetParam().kind), GetParam().expected);
}

const std::vector<StripCase> kCases = {
    // Line comments end before the line feed, which is kept.
    {"line_comment", "a // x\nb", SourceKind::Script, "a \nb"},
    {"line_comment_at_end", "a // x", SourceKind::Script, "a "},
    {"line_comment_crlf", "a // x\r\nb", SourceKind::Script, "a \nb"},
    // Block comments become one space, line feeds inside them are dropped.
    {"block_comment", "a/*x*/b", SourceKind::Script, "a b"},
    {"block_comment_lines", "a/*\nx\n*/b\n", SourceKind::Go, "a b\n"},
    {"block_comment_needs_its_own_star", "a/*/b*/c", SourceKind::Script, "a c"},
    {"unclosed_block_comment", "a/* app.get('/x')\nmore", SourceKind::Script, "a "},
    {"block_comment_at_end", "a/*", SourceKind::Script, "a "},
    {"html_comment", "<p><!-- fetch('/x') --></p>", SourceKind::Script, "<p> </p>"},
    {"html_comment_needs_four_chars", "<!-", SourceKind::Script, "<!-"},
    {"html_comment_arrow_not_overlapping", "<!-->x-->y", SourceKind::Script, " y"},
    {"unclosed_html_comment", "a<!-- b", SourceKind::Script, "a "},
    // Literals protect comment markers, in every kind.
    {"markers_in_single_quotes", "'a//b'", SourceKind::Script, "'a//b'"},
    {"markers_in_double_quotes", "x = \"/* no */\" // yes", SourceKind::Go, "x = \"/* no */\" "},
    {"markers_in_template", "`${a} // kept`\n// gone", SourceKind::Script, "`${a} // kept`\n"},
    {"escaped_quote_stays_inside", "'it\\'s // kept' // gone", SourceKind::Script, "'it\\'s // kept' "},
    {"escaped_backslash_ends_literal", "'\\\\' // gone", SourceKind::Script, "'\\\\' "},
    {"literal_runs_across_lines", "\"a\n// kept\nb\" // gone", SourceKind::Script, "\"a\n// kept\nb\" "},
    {"unclosed_literal_runs_to_end", "'abc // kept", SourceKind::Script, "'abc // kept"},
    {"other_quote_inside_literal", "\"it's\" // gone", SourceKind::Script, "\"it's\" "},
    {"lone_apostrophe_opens_literal", "<p>Don't // kept</p> it's // gone", SourceKind::Script,
     "<p>Don't // kept</p> it's "},
    {"multibyte_after_backslash", "'\\\xc3\xa9' //x", SourceKind::Script, "'\\\xc3\xa9' "},
    // Python's own line comment; "#" means nothing elsewhere.
    {"python_hash", "x = 1  # y", SourceKind::Python, "x = 1  "},
    {"python_hash_in_string", "s = '#not' # yes\nt", SourceKind::Python, "s = '#not' \nt"},
    {"script_hash_kept", "x = 1  # y", SourceKind::Script, "x = 1  # y"},
    {"go_hash_kept", "a # b", SourceKind::Go, "a # b"},
    // Rust ticks: character literals are copied whole, lifetimes as one tick.
    {"rust_lifetimes", "fn f<'a>(s: &'a str) // c", SourceKind::Rust, "fn f<'a>(s: &'a str) "},
    {"rust_quote_char", "let q = '\"'; // c", SourceKind::Rust, "let q = '\"'; "},
    {"rust_quote_char_opens_no_string", "let q = '\"'; // app.route(\"/x\")\n", SourceKind::Rust, "let q = '\"'; \n"},
    {"rust_escaped_tick", "'\\'' // c", SourceKind::Rust, "'\\'' "},
    {"rust_multibyte_char", "'\xc3\xa9' // c", SourceKind::Rust, "'\xc3\xa9' "},
    {"rust_unicode_escape", "'\\u{1F600}' // c", SourceKind::Rust, "'\\u{1F600}' "},
    {"rust_unicode_escape_too_long", "'\\u{123456789}' // c", SourceKind::Rust, "'\\u{123456789}' "},
    {"rust_empty_ticks", "'' // c", SourceKind::Rust, "'' "},
    {"rust_static_lifetime", "&'static str = \"//\"; // c", SourceKind::Rust, "&'static str = \"//\"; "},
    {"rust_string_with_tick", "\"it's\" // c", SourceKind::Rust, "\"it's\" "},
    {"empty", "", SourceKind::Script, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, StripComments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StripCase>& info) { return info.param.name; });

TEST(StripCommentsRust, UnicodeEscapeCloseMustLieWithinElevenCharacters) {
  // "}" 11 characters after the tick: a character literal, copied whole, so
  // the double quote inside it opens nothing and the comment after it goes.
  EXPECT_EQ(strip_comments("'\\u{\"123456}' // gone", SourceKind::Rust), "'\\u{\"123456}' ");
  // "}" 12 characters after the tick: no literal. The tick is copied alone
  // and the double quote opens a string that protects the rest.
  const std::string too_far = "'\\u{\"1234567}' // kept\"";
  EXPECT_EQ(strip_comments(too_far, SourceKind::Rust), too_far);
}

TEST(StripCommentsRust, TickBeforeAQuoteDoesNotSwallowTheRest) {
  // A lifetime right before a string: the string still protects its markers
  // and the comment after it still goes.
  EXPECT_EQ(strip_comments("impl<'a> X<'a> { const S: &'a str = \"/*\"; } // c\nnext", SourceKind::Rust),
            "impl<'a> X<'a> { const S: &'a str = \"/*\"; } \nnext");
}

TEST(StripComments, LongTextsAreCopiedWhole) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    text += "call('/a', \"b\"); // note\n/* block */x\n";
    expected += "call('/a', \"b\"); \n x\n";
  }
  EXPECT_EQ(strip_comments(text, SourceKind::Script), expected);
}

}  // namespace
}  // namespace tolvar::contract
