#include <gtest/gtest.h>

#include "tui/completion/slash_table.hpp"

namespace tolvar::tui {
namespace {

// What the user fills in reads in the interface language; what is typed as
// it stands (an option, a value to pick) never changes.
TEST(ShownArgsHint, FillInWordsFollowTheLanguageLiteralValuesStay) {
  struct Case {
    std::string_view hint;
    i18n::Lang lang;
    std::string_view shown;
  };
  const Case cases[] = {
      {"[slug] <req>", i18n::Lang::ZhCn, "[标识] <需求>"},
      {"[slug] <req>", i18n::Lang::ZhTw, "[標識] <需求>"},
      {"[slug] <req>", i18n::Lang::En, "[slug] <req>"},
      {"<objective>", i18n::Lang::ZhCn, "<目标>"},
      {"<task>", i18n::Lang::ZhCn, "<任务>"},
      {"[phase]", i18n::Lang::ZhTw, "[階段]"},
      {"[--review]", i18n::Lang::ZhCn, "[--review]"},
      {"[zh-CN|zh-TW|en]", i18n::Lang::ZhCn, "[zh-CN|zh-TW|en]"},
      {"[stop|resume]", i18n::Lang::ZhCn, "[stop|resume]"},
      {"[read-only|workspace-write|danger-full-access]", i18n::Lang::ZhTw,
       "[read-only|workspace-write|danger-full-access]"},
      {"<unclosed", i18n::Lang::ZhCn, "<unclosed"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_args_hint(c.hint, c.lang), c.shown) << c.hint;
}

// Every fill-in word of the table has a Chinese text: no row shows English.
TEST(ShownArgsHint, NoRowOfTheTableKeepsAnEnglishFillInWordInChinese) {
  for (const SlashCommand& command : slash_commands()) {
    if (!command.args_hint) continue;
    const std::string shown = shown_args_hint(*command.args_hint, i18n::Lang::ZhCn);
    const bool literal = shown.find('|') != std::string::npos || shown.find("--") != std::string::npos ||
                         shown == "[create]";
    if (literal) continue;
    EXPECT_NE(shown, *command.args_hint) << "/" << command.name << " " << *command.args_hint;
  }
}

}  // namespace
}  // namespace tolvar::tui
