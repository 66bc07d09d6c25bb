// The gate in front of toml++: it refuses every text that reaches the
// library's undefined behaviour or assertions, hands every valid document on
// as the same document, and writes the one valid construct the library
// mishandles in a form it reads safely.

#include <gtest/gtest.h>

#include <toml++/toml.h>

#include <string>
#include <vector>

#include "core/toml_guard.hpp"

namespace tolvar {
namespace {

using toml_guard::RefusedToml;
using toml_guard::vetted_toml_text;

struct Refusal {
  const char* name;
  std::string text;
  std::string what;  // reason and position
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithReasonAndPosition) {
  try {
    vetted_toml_text(GetParam().text);
    FAIL() << "accepted";
  } catch (const RefusedToml& e) {
    EXPECT_STREQ(e.what(), GetParam().what.c_str());
  }
}

// The first group are texts on which toml++ 3.3.0 reaches undefined behaviour
// or an assertion; the rest are the neighbouring shapes the same rules refuse.
INSTANTIATE_TEST_SUITE_P(
    TomlGuard, Refused,
    ::testing::Values(
        Refusal{"header_without_key", "[(", "a table header that does not start with a key at line 1 column 2"},
        Refusal{"header_at_line_end", "a = 1\n[\n", "a table header that does not start with a key at line 2 column 2"},
        Refusal{"array_closed_by_brace", "a=[}", "`}` closes nothing open at line 1 column 4"},
        Refusal{"non_ascii_line_start", "a = 1\n\xC2\xA1 = 2\n",
                "a character beyond ASCII outside strings and comments at line 2 column 1"},
        Refusal{"non_ascii_space_after_value", "a = 1\xE3\x80\x80\n",
                "a character beyond ASCII outside strings and comments at line 1 column 6"},
        Refusal{"escaped_non_ascii", "a = \"\"\"x\\\xC2\xA1\"\"\"",
                "a backslash before a character beyond ASCII at line 1 column 10"},
        Refusal{"text_after_line_ending_backslash", "a = \"\"\"\\  \xC2\xA1\n\"\"\"",
                "a line-ending backslash with more text on its line at line 1 column 11"},
        Refusal{"value_into_string", "u=+\"\"\"\xC2\xA1\"\"\"", "a value that runs into `\"` at line 1 column 4"},
        Refusal{"value_into_table", "u = 1{a = \"\xC2\xA1\"}", "a value that runs into `{` at line 1 column 6"},
        Refusal{"date_and_one_digit", "d = 1979-05-27 0\n", "a value that is not TOML at line 1 column 5"},
        Refusal{"date_time_without_hour", "d = 1979-05-27T?7:32:00Z", "a value that is not TOML at line 1 column 5"},
        Refusal{"date_time_with_nul", std::string("d = 1979-05-27T\0\0" "07:32:00Z", 26),
                "a value that is not TOML at line 1 column 5"},
        Refusal{"not_utf8_in_string", "k = \"\xFF\"", "bytes that are not UTF-8 at line 1 column 6"},
        Refusal{"not_utf8_in_comment", "# \xC3\n", "bytes that are not UTF-8 at line 1 column 3"},
        Refusal{"escaped_non_ascii_single_line", "a = \"\\\xC2\xA1\"",
                "a backslash before a character beyond ASCII at line 1 column 7"},
        Refusal{"unclosed_array", "t = [1, 2", "`[` never closed at line 1 column 10"},
        Refusal{"unclosed_inline_table", "t = {a = 1", "`{` never closed at line 1 column 11"},
        Refusal{"header_closed_twice", "[a]]", "`]` closes nothing open at line 1 column 4"},
        Refusal{"bare_word_value", "x = yes", "a value that is not TOML at line 1 column 5"},
        Refusal{"leading_dot_float", "x = [.5]", "a value that is not TOML at line 1 column 6"}),
    [](const auto& info) { return std::string(info.param.name); });

// Valid documents covering every construct: each passes unchanged and parses.
TEST(TomlGuard, ValidDocumentsPassUnchanged) {
  const std::vector<std::string> documents = {
      "",
      "\xEF\xBB\xBF" "a = 1\n",
      "# only a comment \xE4\xB8\xAD\xE6\x96\x87 \xC2\xA1\n",
      "title = \"TOML \xC3\xA9 \\u00e9 \\U0001F600 \\\"q\\\" \\\\ \\t\" # note \xC2\xA0\n",
      "lit = 'C:\\Users\\n\xC2\xA1'\nempty = \"\"\nempty_lit = ''\n",
      "ml = \"\"\"\nRoses \xC2\xA1 \"quoted\" \"\"still\"\" in\\\n   Violets\"\"\"\n",
      "ml = \"\"\"\"one quote at the end\"\"\"\"\nml2 = \"\"\"two\"\"\"\"\"\nml3 = '''''one'''''\n",
      "mll = '''\nThe first newline is\r\ntrimmed \xC2\xA1 in raw strings.'''\n",
      "trim = \"\"\"\\\n   \n  text\\ \t\n  more\"\"\"\n",
      "int = [+99, -17, 0, 1_000, 0xDEAD_beef, 0o755, 0b1101]\n",
      "flt = [1.0, -3.14, 5e+22, 1e06, -2E-2, 6.626e-34, 224_617.445_991, inf, -inf, +nan, 0e0]\n",
      "bool = [true, false]\n",
      "odt = [1979-05-27T07:32:00Z, 1979-05-27T00:32:00-07:00, 1979-05-27 07:32:00.999999+01:30, "
      "1979-05-27t07:32:00z]\n",
      "ldt = 1979-05-27T07:32:00.5\nld = 1979-05-27 # a date, then a comment\nlt = 00:32:00.999\n",
      "nested = [ [ 1, 2 ], [\"a\", 'b'], [ {x = 1}, {y = [2]} ] , ]\n",
      "multi = [\n  1, # one\n  2,\n]\n",
      "inline = { first = \"Tom\", \"last\" = 'Preston', a.b = 1, c = { d = [1] } }\n",
      "[a.\"b.c\".'d']\ne = 1\n[ x . y ]\n\"\" = 3\n[[fruits]]\nname = \"apple\"\n[[ fruits.varieties ]]\n"
      "name = \"red delicious\"\n",
      "a.b.c = 1\n\"quoted \xC2\xA1\".'lit' = 2\n3.14 = 'pi'\n1979-05-27 = 'a key'\n",
      "crlf = 1\r\n[t]\r\nv = \"x\"\r\n",
  };
  for (const std::string& document : documents) {
    std::string vetted;
    ASSERT_NO_THROW(vetted = vetted_toml_text(document)) << document;
    EXPECT_EQ(vetted, document);
    EXPECT_NO_THROW((void)toml::parse(vetted)) << document;
  }
}

std::string dotted_key(std::size_t parts, char name = 'a') {
  std::string key(1, name);
  for (std::size_t i = 1; i < parts; ++i) key += std::string(".") + name;
  return key;
}

// toml++ recurses once per level of nesting when it closes the tables a
// document made: a dotted key of 200,000 parts ran it out of stack.
TEST(TomlGuard, NestingPastTheBoundIsRefusedBeforeTheLibrary) {
  const struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"deep_dotted_key", dotted_key(200'000) + " = 1\n"},
      {"deep_header", "[" + dotted_key(130) + "]\n"},
      {"header_then_key", "[" + dotted_key(70) + "]\n" + dotted_key(70) + " = 1\n"},
      {"array_of_tables_then_key", "[[" + dotted_key(70) + "]]\n" + dotted_key(70) + " = 1\n"},
      {"key_in_inline_tables", "x = " + std::string(64, '{') + dotted_key(70) + " = 1" + std::string(64, '}')},
      {"nested_arrays", "x = " + std::string(200, '[') + std::string(200, ']')},
  };
  for (const auto& c : refused) {
    try {
      vetted_toml_text(c.text);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const RefusedToml& e) {
      EXPECT_NE(std::string(e.what()).find("nested deeper than 128 levels"), std::string::npos) << c.name;
    }
  }
  // Within the bound, and headers that follow one another do not add up.
  for (const std::string& text : {dotted_key(100) + " = 1\n",
                                  "[" + dotted_key(100) + "]\nx = 1\n[" + dotted_key(100, 'b') + "]\ny = 2\n",
                                  "[t]\n" + dotted_key(100) + " = 1\n" + dotted_key(100, 'b') + " = 2\n"}) {
    std::string vetted;
    ASSERT_NO_THROW(vetted = vetted_toml_text(text)) << text.substr(0, 40);
    EXPECT_NO_THROW((void)toml::parse(vetted)) << text.substr(0, 40);
  }
}

// After a line-ending backslash the library tests the next character for
// white space with tables that break beyond ASCII: that character is handed
// on as its escape, which means the same string.
TEST(TomlGuard, FirstCharacterAfterALineEndingBackslashIsEscaped) {
  const std::string text = "a = \"\"\"\\\n   \xC2\xA1hola \xC2\xA1\"\"\"\nb = \"\"\"x\\\n\n\xF0\x9F\x98\x80\"\"\"\n";
  const std::string vetted = vetted_toml_text(text);
  EXPECT_EQ(vetted, "a = \"\"\"\\\n   \\u00A1hola \xC2\xA1\"\"\"\nb = \"\"\"x\\\n\n\\U0001F600\"\"\"\n");
  const toml::table root = toml::parse(vetted);
  EXPECT_EQ(root["a"].value_or(std::string()), "\xC2\xA1hola \xC2\xA1");
  EXPECT_EQ(root["b"].value_or(std::string()), "x\xF0\x9F\x98\x80");
}

TEST(TomlGuard, RefusalKeepsPositionAsAnErrorChain) {
  try {
    vetted_toml_text("a = 1\nb = [\n  1,\n  }\n");
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "`}` closes nothing open at line 4 column 3");
    const auto* refused = dynamic_cast<const RefusedToml*>(&e);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->line(), 4u);
    EXPECT_EQ(refused->column(), 3u);
  }
}

}  // namespace
}  // namespace tolvar
