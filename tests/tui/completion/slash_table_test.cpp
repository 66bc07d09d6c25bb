/*
 * Checks the table of slash commands and the functions that work on it. A typed line is first
 * split into verb and arguments, the verb is then looked up exactly, and an unknown verb may get
 * one suggestion based on a prefix or a small edit distance. Lookup is strict and suggestion is
 * lenient, so the same word can fail the one and succeed in the other.
 */
#include "tui/completion/slash_table.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tolvar::tui {
namespace {

TEST(SlashTable, HoldsSixtyOneUniqueLowerCaseRowsInGroupOrderBlocks) {
  const auto table = slash_commands();
  // Adding or removing a row means changing this number too.
  ASSERT_EQ(table.size(), 61u);
  EXPECT_EQ(table.front().name, "claude");
  EXPECT_EQ(table.back().name, "quit");
  // Names and aliases share one set, since a word used twice would make the lookup ambiguous.
  std::set<std::string_view> words;
  for (const SlashCommand& command : table) {
    EXPECT_TRUE(words.insert(command.name).second) << command.name;
    for (const std::string_view alias : command.aliases) EXPECT_TRUE(words.insert(alias).second) << alias;
    EXPECT_FALSE(command.help_key.empty()) << command.name;
  }
  // Rows of a group stay together, so the help overlay lists them in table order.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LE(table[i - 1].group, table[i].group) << table[i].name;
}

TEST(SlashTable, ParsesTheVerbAndTrimmedArguments) {
  struct Case {
    std::string_view line, verb, args;
  };
  const Case cases[] = {
      {"/", "", ""},
      {"/RUN  build a shop  ", "run", "build a shop"},
      {"/Claude-Code", "claude-code", ""},
      {"/語言 en", "語言", "en"},
      {"/lang\u3000zh-TW", "lang", "zh-TW"},  // ideographic space ends the verb
      {"/ÉTAT x", "État", "x"},                // only ASCII letters are lower-cased
  };
  for (const Case& c : cases) {
    // The verb loses its slash and is lower-cased, and the arguments keep their case. A lone slash
    // gives two empty strings.
    const SlashLine parsed = parse_slash_line(c.line);
    EXPECT_EQ(parsed.verb, c.verb) << c.line;
    EXPECT_EQ(parsed.args, c.args) << c.line;
  }
}

TEST(SlashTable, ResolvesNamesAndAliasesExactly) {
  struct Case {
    std::string_view verb, name;
  };
  const Case cases[] = {{"charter", "constitution"}, {"q", "quit"},  {"exit", "quit"}, {"?", "help"},
                        {"语言", "lang"},            {"設定", "setup"}, {"踩坑", "pitfalls"}, {"repaint", "redraw"}};
  for (const Case& c : cases) {
    const SlashCommand* command = find_slash_command(c.verb);
    ASSERT_NE(command, nullptr) << c.verb;
    EXPECT_EQ(command->name, c.name);
  }
  // "dep" is merely offered as deploy by the suggestion tested below.
  EXPECT_EQ(find_slash_command("dep"), nullptr);  // no prefixes
  EXPECT_EQ(find_slash_command("claude-code"), nullptr);
}

TEST(SlashTable, SuggestsOneCommandForAnUnknownVerb) {
  struct Case {
    std::string_view verb;
    std::optional<std::string_view> suggestion;
  };
  // "clera" is two edits from clear and still gets a suggestion. "exti" and "charte" are just as
  // close to exit and charter, but those are aliases, and no suggestion comes back.
  const Case cases[] = {
      {"dep", "deploy"},          {"re", "revise"},     {"claude-cod", "claude-code"}, {"clera", "clear"},
      {"quite", "quit"},          {"xyz", std::nullopt}, {"exti", std::nullopt},       {"charte", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(suggest_slash_command(c.verb), c.suggestion) << c.verb;
}

TEST(SlashTable, CountsEditsInCharacters) {
  // Swapping two neighbouring letters costs two edits, not one.
  EXPECT_EQ(levenshtein("clera", "clear"), 2u);
  // The two words differ in their first character. Counting bytes could give more than 1 for it.
  EXPECT_EQ(levenshtein("语言", "語言"), 1u);
  EXPECT_EQ(levenshtein("", "abc"), 3u);
}

}  // namespace
}  // namespace tolvar::tui
