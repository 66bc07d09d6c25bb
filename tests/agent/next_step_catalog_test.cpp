// Every next step a text prints comes from the next-steps table: no catalog
// text spells out a command the table types. The texts take the command as a
// placeholder, so a step named anywhere is the one the table decides.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "agent/state/next_step.hpp"
#include "i18n/catalog_table.hpp"
#include "i18n/lang.hpp"

namespace {

using tolvar::agent::state::NextStepForms;
using tolvar::agent::state::next_step_table;

// Help pages document the commands themselves, by name: they are not advice
// of a step to take.
constexpr std::string_view kDocumentingFamilies[] = {"cli.long_about."};

bool documents_commands(std::string_view key) {
  for (const std::string_view family : kDocumentingFamilies)
    if (key.starts_with(family)) return true;
  return false;
}

// The command words the table types ("continue", "redo", "report", ...).
std::set<std::string, std::less<>> table_words() {
  std::set<std::string, std::less<>> words;
  for (const NextStepForms& row : next_step_table()) {
    std::string_view shell = row.shell;
    EXPECT_TRUE(shell.starts_with("tolvar ")) << shell;
    shell.remove_prefix(std::string_view("tolvar ").size());
    words.emplace(shell.substr(0, shell.find_first_of(" \"")));
  }
  return words;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The first command of the table that `text` spells out, as "tolvar <word>".
std::optional<std::string> literal_table_command(std::string_view text,
                                                 const std::set<std::string, std::less<>>& words) {
  constexpr std::string_view kProgram = "tolvar ";
  for (std::size_t at = text.find(kProgram); at != std::string_view::npos; at = text.find(kProgram, at + 1)) {
    if (at > 0 && is_word_char(text[at - 1])) continue;
    const std::size_t from = at + kProgram.size();
    std::size_t end = from;
    while (end < text.size() && is_word_char(text[end])) ++end;
    const std::string_view word = text.substr(from, end - from);
    if (words.contains(word)) return std::string(kProgram) + std::string(word);
  }
  return std::nullopt;
}

TEST(NextStepCatalog, TheMatcherFindsTheTablesCommandsAndOnlyThem) {
  const auto words = table_words();
  ASSERT_FALSE(words.empty());
  const struct {
    std::string_view text;
    std::optional<std::string> found;
  } cases[] = {
      {"run `tolvar continue` to proceed.", "tolvar continue"},
      {"re-run one phase with `tolvar redo quality`", "tolvar redo"},
      {"then `tolvar report --review` again", "tolvar report"},
      {"  tolvar revise \"…\"     # add to the requirement", "tolvar revise"},
      {"start one with `tolvar run \"<requirement>\"`", std::nullopt},  // not a step of the table
      {"`tolvar reporting` is no command", std::nullopt},
      {"mytolvar continue", std::nullopt},
      {"run `{}` to proceed.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(literal_table_command(c.text, words), c.found) << c.text;
}

TEST(NextStepCatalog, NoTextSpellsOutACommandOfTheTable) {
  const auto words = table_words();
  for (const tolvar::i18n::Lang lang : tolvar::i18n::kAllLangs) {
    const auto catalog = tolvar::i18n::detail::parse_catalog(tolvar::i18n::detail::embedded_catalog_source(lang));
    ASSERT_FALSE(catalog.empty()) << tolvar::i18n::code(lang);
    for (const auto& [key, text] : catalog) {
      if (documents_commands(key)) continue;
      const auto literal = literal_table_command(text, words);
      EXPECT_FALSE(literal) << tolvar::i18n::code(lang) << " " << key << " spells out `" << literal.value_or("")
                            << "`: take it as a placeholder filled from the next-steps table";
    }
  }
}

}  // namespace
