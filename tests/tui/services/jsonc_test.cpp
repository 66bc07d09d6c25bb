/*
 * Pins how JSON with comments and trailing commas becomes a JSON value. A table of texts runs
 * through parse_jsonc, and two further tests call the comment and comma strippers directly. The
 * table shows only the parsed value, so the direct tests are what fix the exact text each stripper
 * leaves behind, down to line breaks and spaces.
 */
#include "tui/services/jsonc.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvar::tui {
namespace {

using nlohmann::json;

// An empty `expected` means the text must be refused, which is not the same as a parsed JSON null.
// `name` becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct JsoncCase {
  const char* name;
  std::string text;
  std::optional<json> expected;
};

class ParseJsonc : public ::testing::TestWithParam<JsoncCase> {};

TEST_P(ParseJsonc, ReadsWhatTheBasesAcceptAndNothingElse) {
  const JsoncCase& c = GetParam();
  EXPECT_EQ(parse_jsonc(c.text), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJsonc,
    ::testing::Values(
        JsoncCase{"strict", R"({"model": "gpt-5"})", json{{"model", "gpt-5"}}},
        JsoncCase{"line_comment", "// mine\n{\"model\": \"a\" // trailing\n}", json{{"model", "a"}}},
        JsoncCase{"slashes_inside_a_string_stay", R"({"url": "http://x//y", "c": "/* no */"})",
                  json{{"url", "http://x//y"}, {"c", "/* no */"}}},
        JsoncCase{"escaped_quote_keeps_the_string_open", "{\"a\": \"say \\\"//hi\\\"\" // c\n}",
                  json{{"a", "say \"//hi\""}}},
        JsoncCase{"block_comment", "{/* one\ntwo */\"a\": 1}", json{{"a", 1}}},
        JsoncCase{"line_comment_to_the_end", "{\"a\": 1} // end", json{{"a", 1}}},
        JsoncCase{"unclosed_block_comment_removes_the_rest", "{\"a\": 1} /* open", json{{"a", 1}}},
        JsoncCase{"trailing_comma_in_object", "{\"a\": 1,\n}", json{{"a", 1}}},
        JsoncCase{"trailing_comma_in_array", "{\"a\": [1, 2 , ]}", json{{"a", {1, 2}}}},
        JsoncCase{"comment_and_trailing_comma", "{\"a\": 1, // c\n /* d */ }", json{{"a", 1}}},
        JsoncCase{"comma_inside_a_string_before_brace_stays", R"({"a": ",}"})", json{{"a", ",}"}}},
        JsoncCase{"comma_then_only_white_space_at_the_end", "[1],  \n", std::nullopt},
        JsoncCase{"unicode_white_space_before_brace", "{\"a\": 1,\u00a0}", std::nullopt},
        JsoncCase{"a_lone_slash_stays_and_fails", "{\"a\": 1 / 2}", std::nullopt},
        JsoncCase{"two_values", "{} {}", std::nullopt},
        JsoncCase{"empty", "", std::nullopt},
        JsoncCase{"only_a_comment", "// nothing", std::nullopt},
        JsoncCase{"not_utf8", "{\"a\": \"\xff\"}", std::nullopt},
        JsoncCase{"nested_past_the_bound", std::string(200, '[') + std::string(200, ']'), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StripJsonComments, ABlockCommentOverTwoLinesLeavesOneLineBreakAndLineFeedsOfLineCommentsStay) {
  EXPECT_EQ(strip_json_comments("a/* x\ny */b"), "a\nb");
  EXPECT_EQ(strip_json_comments("a // x\nb"), "a \nb");
  EXPECT_EQ(strip_json_comments("a /*/ b"), "a ");
  EXPECT_EQ(strip_json_comments("\"/*\" x"), "\"/*\" x");
}

TEST(StripTrailingCommas, DropsOnlyCommasThatCloseAContainer) {
  EXPECT_EQ(strip_trailing_commas("[1,2,\n\t]"), "[1,2\n\t]");
  EXPECT_EQ(strip_trailing_commas("{\"a\":1,}"), "{\"a\":1}");
  // U+2028 is skipped as white space in the search for the bracket but stays in the output, where
  // strict JSON does not accept it.
  EXPECT_EQ(strip_trailing_commas("[1,\u2028]"), "[1\u2028]");
  // No bracket follows, so the comma stays; the table's `[1],` case relies on this to be refused.
  EXPECT_EQ(strip_trailing_commas("[1], "), "[1], ");
}

}  // namespace
}  // namespace tolvar::tui
