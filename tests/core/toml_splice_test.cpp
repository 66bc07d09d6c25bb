/*
 * Checks edits made to TOML source as text, where what lies outside the edited entry must keep its
 * bytes, comments and line endings. A Document is built from the source, which throws InvalidToml
 * on bad text, and its editing calls return new text. with_table returns a string, while without
 * and without_array_elements return an optional that is empty when nothing matched. The
 * parameterized suites share one case type and one key path, and later tests cover refusals, a
 * round trip, array elements and the render helpers.
 */
#include "core/toml_splice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::toml_splice {
namespace {

// The values are TOML source, quotes and brackets included, and appear unchanged in the expected
// texts.
const std::vector<KeyValue> kGithub{{"command", R"("npx")"}, {"args", R"(["-y", "@mcp/server-github"])"}};
const KeyPath kGithubPath{"mcp_servers", "github"};

// In the parameterized suites the name becomes part of the test name, so it must be unique within
// its suite and hold only letters, digits and underscores.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

class WithTable : public testing::TestWithParam<Case> {};

TEST_P(WithTable, SplicesOnlyTheEntry) {
  const Case& c = GetParam();
  EXPECT_EQ(Document(c.input).with_table(kGithubPath, kGithub), c.expected);
}

// The new entry takes the form its surroundings use: a section of its own, an inline table under
// an inline parent or inside [mcp_servers], or one inline value in place of dotted lines.
// Replacement is whole, not a merge: the old url, the github.env sub-table and the comment after
// an inline entry all go. In DottedEntry the first github line becomes the inline table and the
// second disappears, while the x line between them stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithTable,
    testing::Values(
        Case{"EmptyFile", "", "[mcp_servers.github]\ncommand = \"npx\"\nargs = [\"-y\", \"@mcp/server-github\"]\n"},
        Case{"AfterLastSectionBeforeTrailingComments",
             "model = 'gpt-5'   # keep\n\n[profiles.fast]\nmodel=\"o3\"\n\n# [mcp_servers.old]\n# command = \"x\"\n",
             "model = 'gpt-5'   # keep\n\n[profiles.fast]\nmodel=\"o3\"\n\n[mcp_servers.github]\ncommand = \"npx\"\n"
             "args = [\"-y\", \"@mcp/server-github\"]\n\n# [mcp_servers.old]\n# command = \"x\"\n"},
        Case{"NoFinalLineFeed", "a = 1", "a = 1\n\n[mcp_servers.github]\ncommand = \"npx\"\nargs = [\"-y\", \"@mcp/server-github\"]\n"},
        Case{"ReplacesInPlaceWithSubTables",
             "[mcp_servers.github]\ncommand = \"old\"\nurl = \"x\"\n\n[mcp_servers.github.env]\nA = \"1\"\n\n[other]\nb = 2\n",
             "[mcp_servers.github]\ncommand = \"npx\"\nargs = [\"-y\", \"@mcp/server-github\"]\n\n[other]\nb = 2\n"},
        Case{"NewEntryAfterExistingEntries",
             "[mcp_servers.a]\ncommand = \"a\"\n# note on b\n[b]\nx = [\n  [1],\n]\n",
             "[mcp_servers.a]\ncommand = \"a\"\n\n[mcp_servers.github]\ncommand = \"npx\"\nargs = [\"-y\", \"@mcp/server-github\"]\n"
             "# note on b\n[b]\nx = [\n  [1],\n]\n"},
        Case{"InlineEntryInsideSectionStaysInline",
             "[mcp_servers]\n  github = { command = \"old\" }  # mine\nother = { url = \"u\" }\n",
             "[mcp_servers]\n  github = { command = \"npx\", args = [\"-y\", \"@mcp/server-github\"] }\nother = { url = \"u\" }\n"},
        Case{"DottedEntry",
             "mcp_servers.github.command = \"old\"\nx = 1\nmcp_servers.github.args = []\n",
             "mcp_servers.github = { command = \"npx\", args = [\"-y\", \"@mcp/server-github\"] }\nx = 1\n"},
        Case{"InlineParentGetsAMember", "mcp_servers = { a = { url = \"u\" } }\n",
             "mcp_servers = { a = { url = \"u\" }, github = { command = \"npx\", args = [\"-y\", \"@mcp/server-github\"] } }\n"},
        Case{"EmptyInlineParent", "mcp_servers = {}\n",
             "mcp_servers = { github = { command = \"npx\", args = [\"-y\", \"@mcp/server-github\"] } }\n"},
        Case{"CrLfFile", "a = 1\r\n", "a = 1\r\n\r\n[mcp_servers.github]\r\ncommand = \"npx\"\r\nargs = [\"-y\", \"@mcp/server-github\"]\r\n"},
        Case{"MultiLineStringWithHeaderLikeLine",
             "s = \"\"\"\n[mcp_servers.github]\n\"\"\"\n",
             "s = \"\"\"\n[mcp_servers.github]\n\"\"\"\n\n[mcp_servers.github]\ncommand = \"npx\"\nargs = [\"-y\", \"@mcp/server-github\"]\n"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class Without : public testing::TestWithParam<Case> {};

TEST_P(Without, RemovesOnlyTheEntry) {
  const Case& c = GetParam();
  const std::optional<std::string> out = Document(c.input).without(kGithubPath);
  // This must stop the test, since the next line dereferences the optional.
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, c.expected);
}

// Separators go with the entry: a section in the middle leaves one blank line between its
// neighbours, and one at the end takes the blank line before it but leaves the tail comment. An
// inline member takes one comma with it, and removing the only member leaves an empty table
// instead of dropping the parent.
INSTANTIATE_TEST_SUITE_P(
    Cases, Without,
    testing::Values(
        Case{"SectionInTheMiddle", "[a]\nx = 1\n\n[mcp_servers.github]\ncommand = \"npx\"\n\n[b]\n", "[a]\nx = 1\n\n[b]\n"},
        Case{"SectionAtTheEnd", "x = 1\n\n[mcp_servers.github]\ncommand = \"npx\"\n# tail\n", "x = 1\n# tail\n"},
        Case{"SectionAtTheTop", "[mcp_servers.github]\ncommand = \"npx\"\n\n[a]\n", "[a]\n"},
        Case{"InlineMemberFirst", "mcp_servers = { github = { url = \"u\" }, a = 1 }\n", "mcp_servers = { a = 1 }\n"},
        Case{"InlineMemberLast", "mcp_servers = { a = 1, github = { url = \"é\" } }\n", "mcp_servers = { a = 1 }\n"},
        Case{"InlineOnlyMember", "mcp_servers = { github = {} }\n", "mcp_servers = {}\n"},
        Case{"KeyValueLines", "[mcp_servers]\ngithub.command = \"x\"\nkeep = 1\ngithub.args = [\n  \"a\",\n]\n",
             "[mcp_servers]\nkeep = 1\n"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// An empty optional, not a copy of the input, reports that there was nothing to remove.
TEST(Without, NothingToRemove) {
  EXPECT_FALSE(Document("[mcp_servers.other]\n").without(kGithubPath).has_value());
  EXPECT_FALSE(Document("").without(kGithubPath).has_value());
}

// The path names the whole array, so both elements go, and so does [mcp_servers.sub], which
// belongs to the last of them.
TEST(Without, ArrayOfTablesGoesWhole) {
  const std::string text = "a = 1\n\n[[mcp_servers]]\nx = 1\n\n[[mcp_servers]]\nx = 2\n[mcp_servers.sub]\ny = 1\n";
  EXPECT_EQ(Document(text).without({"mcp_servers"}), "a = 1\n");
}

TEST(Document, InvalidTextIsRefused) {
  // In order: a missing value, a table defined twice, a byte that is not UTF-8, and an empty place
  // between two commas.
  for (const char* text : {"a = ", "[a]\n[a]\n", "a = \"\xFF\"", "x = [1,,]"}) {
    EXPECT_THROW(Document{text}, InvalidToml) << text;
  }
}

TEST(WithTable, ParentThatIsNotATableIsRefused) {
  EXPECT_THROW((void)Document("mcp_servers = \"x\"\n").with_table(kGithubPath, kGithub), Error);
}

// Removal must take back exactly the blank line that insertion added; the uneven spacing in this
// text, one blank line and then two, would show a separator lost or left behind.
TEST(WithTable, AddThenRemoveGivesTheSameText) {
  const std::string text = "# top\nmodel = \"o3\"\n\n[mcp_servers.a]\ncommand = \"a\"\n\n\n[z]\nq = 1\n";
  const std::string added = Document(text).with_table(kGithubPath, kGithub);
  EXPECT_EQ(Document(added).without(kGithubPath), text);
}

TEST(WithoutArrayElements, KeepsTheRestOfTheArrayAndFile) {
  // The predicate sees the parsed node, so the quoting style does not matter. A node that is not a
  // string gives an empty optional, which compares unequal and is kept.
  const auto drop_code = [](const toml::node& n) { return n.value<std::string>() == "QK-CODE-001"; };
  // In MultiLine the dropped element takes its whole line along, with the comment "# noisy", while
  // the comment on its own line stays. In All the padding inside the brackets goes too.
  const std::vector<Case> cases{
      {"First", "# p\nclauses = [\"QK-CODE-001\", \"QK-SEC-002\"]  # why\n", "# p\nclauses = [\"QK-SEC-002\"]  # why\n"},
      {"Last", "clauses = ['QK-SEC-002', 'QK-CODE-001']\n", "clauses = ['QK-SEC-002']\n"},
      {"MultiLine", "clauses = [\n  # off\n  \"QK-SEC-002\",\n  \"QK-CODE-001\", # noisy\n  \"QK-X\",\n]\n",
       "clauses = [\n  # off\n  \"QK-SEC-002\",\n  \"QK-X\",\n]\n"},
      {"All", "clauses = [ \"QK-CODE-001\" ]\nnext = 1\n", "clauses = []\nnext = 1\n"},
  };
  for (const Case& c : cases) {
    // The placeholder turns an empty optional into an ordinary mismatch that prints the case name.
    EXPECT_EQ(Document(c.input).without_array_elements({"clauses"}, drop_code).value_or("<none>"), c.expected)
        << c.name;
  }
}

TEST(WithoutArrayElements, InsideATable) {
  const auto drop = [](const toml::node& n) { return n.value<std::string>() == "b"; };
  EXPECT_EQ(Document("[disabled]\nclauses = [\"a\", \"b\"]\n").without_array_elements({"disabled", "clauses"}, drop),
            "[disabled]\nclauses = [\"a\"]\n");
  EXPECT_FALSE(Document("[disabled]\nclauses = [\"a\"]\n").without_array_elements({"disabled", "clauses"}, drop));
}

TEST(Render, KeysAndStrings) {
  EXPECT_EQ(render_key("github"), "github");
  // A bare dot would split the key in two, so a name that contains one is quoted; an empty key has
  // no bare form either.
  EXPECT_EQ(render_key("my.server"), "\"my.server\"");
  EXPECT_EQ(render_key(""), "\"\"");
  // The quote, backslash, line feed and control character are escaped, while the non-ASCII letter
  // passes through as it is.
  EXPECT_EQ(render_string("a\"b\\c\n\x01é"), "\"a\\\"b\\\\c\\n\\u0001é\"");
  EXPECT_EQ(render_inline_table({}), "{}");
  EXPECT_EQ(render_string_array({}), "[]");
}

TEST(WithTable, QuotedServerName) {
  EXPECT_EQ(Document("").with_table({"mcp_servers", "my.server"}, {{"url", "\"https://x\""}}),
            "[mcp_servers.\"my.server\"]\nurl = \"https://x\"\n");
}

}  // namespace
}  // namespace tolvar::toml_splice
