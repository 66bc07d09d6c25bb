/*
 * Covers how typed contracts are derived from a project's Markdown documents. The architecture,
 * design and requirements files for a slug are read from the output directory, the matching
 * section of each is cut out, and its list items become entities, token pairs or acceptance lines.
 * The result is both returned and written as JSON, so the tests compare the value and the exact
 * file text. The last test checks the small parsing helpers on their own.
 */
#include <gtest/gtest.h>

#include <array>

#include "agent/state/derived_contracts.hpp"
#include "state_test_support.hpp"

namespace tolvar::agent::state {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(DerivedContracts, ReadsTheThreeSections) {
  ScratchDir dir;
  // The section starts at the real heading, since the one inside a fence does not count, and ends
  // at the next heading of the same level. The deeper Details heading and the fenced "# not an
  // end" leave it open, so Item is still collected. An equals sign does not separate an entity
  // from its fields, which drops theme. A full-width colon does separate them, but a full-width
  // comma does not split fields, so Note has one field.
  write_file(dir.path() / "output/shop-architecture.md",
             "# Architecture\n"
             "```\n# Data model (not a heading inside a fence)\n- Fake: a, b\n```\n"
             "## JSON Schema\n- Skipped: x\n"
             "## Data Model\r\n"
             "- **User**: id, email, , name\n"
             "1. Order：sku,qty\n"
             "- theme = dark\n"
             "- Note：a，b\n"
             "- Empty:\n"
             "### Details\n"
             "```\n# not an end\n- Item: inside\n```\n"
             "1.5 not an item\n"
             "-glued: no\n"
             "2.\n"
             "## Next\n"
             "- After: section\n");
  // Tokens accept either an equals sign or a colon. An entry without a value, such as spacing, or
  // without a key, as in the last line, is dropped.
  write_file(dir.path() / "output/shop-uiux.md",
             "## Design Tokens\n- primary = #336699\n- radius: 4px\n* spacing=\n+ : x\n");
  // A Chinese heading selects the section as well, and bold marks are removed from the item text.
  write_file(dir.path() / "output/shop-prd.md", "# PRD\n## 验收标准\n1) 用户可以登录\n- **Cart** keeps items\n");
  const DerivedContracts c = derive_typed_contracts(dir.path(), "shop");
  const std::vector<DataModelEntity> entities{{"User", {"id", "email", "name"}},
                                              {"Order", {"sku", "qty"}},
                                              {"Note", {"a，b"}},
                                              {"Empty", {}},
                                              {"Item", {"inside"}}};
  EXPECT_EQ(c.data_model, entities);
  EXPECT_EQ(c.design_tokens, (std::vector<std::pair<std::string, std::string>>{{"primary", "#336699"},
                                                                              {"radius", "4px"}}));
  EXPECT_EQ(c.acceptance, (std::vector<std::string>{"用户可以登录", "Cart keeps items"}));
  // The file is compared byte for byte: two-space indent, token pairs as two-element arrays,
  // Chinese text left unescaped and no newline at the end.
  EXPECT_EQ(read_file(derived_contracts_path(dir.path())),
            "{\n"
            "  \"data_model\": [\n"
            "    {\n      \"name\": \"User\",\n      \"fields\": [\n        \"id\",\n        \"email\",\n"
            "        \"name\"\n      ]\n    },\n"
            "    {\n      \"name\": \"Order\",\n      \"fields\": [\n        \"sku\",\n        \"qty\"\n      ]\n    },\n"
            "    {\n      \"name\": \"Note\",\n      \"fields\": [\n        \"a，b\"\n      ]\n    },\n"
            "    {\n      \"name\": \"Empty\",\n      \"fields\": []\n    },\n"
            "    {\n      \"name\": \"Item\",\n      \"fields\": [\n        \"inside\"\n      ]\n    }\n"
            "  ],\n"
            "  \"design_tokens\": [\n    [\n      \"primary\",\n      \"#336699\"\n    ],\n"
            "    [\n      \"radius\",\n      \"4px\"\n    ]\n  ],\n"
            "  \"acceptance\": [\n    \"用户可以登录\",\n    \"Cart keeps items\"\n  ]\n"
            "}");
}

// A project without documents is not an error. The file is still written with all three keys, so a
// reader finds empty arrays instead of a missing file.
TEST(DerivedContracts, NoDocumentsStillWritesEmptyArrays) {
  ScratchDir dir;
  EXPECT_EQ(derive_typed_contracts(dir.path(), "none"), DerivedContracts{});
  EXPECT_EQ(read_file(derived_contracts_path(dir.path())),
            "{\n  \"data_model\": [],\n  \"design_tokens\": [],\n  \"acceptance\": []\n}");
}

// The heading matches, but table rows are not list items, so the section yields no entities.
TEST(DerivedContracts, TableOnlyDataModelIsEmpty) {
  ScratchDir dir;
  write_file(dir.path() / "output/t-architecture.md", "## 数据模型\n| name | fields |\n|---|---|\n| User | id |\n");
  EXPECT_TRUE(derive_typed_contracts(dir.path(), "t").data_model.empty());
}

// The slug becomes part of a file name, so a slug with path parts must not lead out of the output
// directory. Used raw, "../secret" would reach the first file written here.
TEST(DerivedContracts, SlugIsSanitizedBeforeReading) {
  ScratchDir dir;
  write_file(dir.path() / "secret-prd.md", "## Acceptance\n- leaked\n");
  write_file(dir.path() / "output/.._secret-prd.md", "## Acceptance\n- inside output\n");
  EXPECT_EQ(read_output_doc(dir.path(), "../secret", "prd"), "");
  // Shows that this name has no document yet, so the last read can only succeed through the file
  // written just before it.
  EXPECT_EQ(read_output_doc(dir.path(), "__secret", "prd"), "");
  write_file(dir.path() / "output/___secret-prd.md", "## Acceptance\n- sanitized\n");
  EXPECT_EQ(read_output_doc(dir.path(), "../secret", "prd"), "");
  // "../secret" turns into "__secret" with two underscores. The files with three underscores or
  // with the dots kept are not picked up.
  write_file(dir.path() / "output/__secret-prd.md", "## Acceptance\n- sanitized\n");
  EXPECT_EQ(read_output_doc(dir.path(), "../secret", "prd"), "## Acceptance\n- sanitized\n");
}

TEST(MarkdownHelpers, ListItemsAndSeparators) {
  // A marker counts only when a space and some text follow it. "- ****" has nothing left once the
  // bold marks are gone, so it is no item.
  const std::pair<const char*, std::optional<std::string>> items[] = {
      {"  - a ", "a"},       {"* b", "b"},    {"+ c", "c"},        {"12. d", "d"},   {"3) e", "e"},
      {"1.5 x", std::nullopt}, {"-x", std::nullopt}, {"2.", std::nullopt}, {"- ****", std::nullopt}, {"x", std::nullopt},
  };
  for (const auto& [line, expected] : items) EXPECT_EQ(list_item_text(line), expected) << line;
  EXPECT_EQ(leading_ascii_digits("42abc"), "42");
  // The first character is a full-width digit, which is not ASCII, so the run of digits is empty.
  EXPECT_EQ(leading_ascii_digits("４2"), "");
  // The flag admits an equals sign as separator. The cut is made at the first separator found, so
  // the later colon stays in the value.
  const auto kv = split_key_value("a=b:c", true);
  ASSERT_TRUE(kv);
  EXPECT_EQ(kv->first, "a");
  EXPECT_EQ(kv->second, "b:c");
  EXPECT_EQ(split_key_value("a=b", false), std::nullopt);
  const auto full = split_key_value("名称：值", false);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->second, "值");
  constexpr std::array<std::string_view, 1> keys{"acceptance"};
  // An empty list means the heading was found with nothing below it, while no value means there is
  // no such heading. Callers can tell the two apart.
  EXPECT_EQ(section_lines("# Acceptance\n", keys), std::vector<std::string_view>{});
  EXPECT_EQ(section_lines("# Other\n", keys), std::nullopt);
}

}  // namespace
}  // namespace tolvar::agent::state
