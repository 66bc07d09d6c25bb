/*
 * Checks how two working tree listings, from before and after a turn, become a sorted list of
 * changed paths, and how that list becomes a short note in the interface language.
 */
#include "tui/chat/change_note.hpp"

#include <gtest/gtest.h>

#include "support/scoped_lang.hpp"

namespace tolvar::tui::chat {
namespace {

using Paths = std::vector<std::string>;

TEST(ChatChangeNote, ChangedEntriesCompareTheTwoListings) {
  // a.ts counts because its status went from " M" to "MM", and clean-after.ts because it left the
  // listing. notes.txt differs only in trailing spaces and does not count. A rename gives its new
  // name, without quotes.
  const std::string before = " M src/a.ts\n?? notes.txt\n M src/clean-after.ts\r\n";
  const std::string after = "MM src/a.ts\n?? notes.txt  \nR  old.ts -> \"new name.ts\"\n";
  EXPECT_EQ(changed_entries(before, after), (Paths{"new name.ts", "src/a.ts", "src/clean-after.ts"}));
  EXPECT_TRUE(changed_entries(before, before).empty());
}

TEST(ChatChangeNote, NoteByWhatChanged) {
  // No listing gives no note at all, whatever the base reported; an empty listing does give one.
  EXPECT_EQ(turn_change_note(std::nullopt, true), std::nullopt);
  EXPECT_EQ(turn_change_note(Paths{}, false), "[note] 本轮无文件变更");
  EXPECT_TRUE(turn_change_note(Paths{}, true)->find("\n[warn] 底座报告了改动") != std::string::npos);
  EXPECT_EQ(turn_change_note(Paths{"a", "b"}, false), "[note] 本轮实际文件变更：a, b");
  Paths many;
  // Twenty names are shown, f0 to f19, and the other 25 - 20 = 5 are only counted.
  for (int i = 0; i < 25; ++i) many.push_back("f" + std::to_string(i));
  const std::string note = *turn_change_note(many, false);
  EXPECT_TRUE(note.ends_with("f19 ... (+5)"));
  EXPECT_EQ(note.find("f20"), std::string::npos);
}

// The note is written in the interface language alone.
TEST(ChatChangeNote, NoteFollowsTheInterfaceLanguage) {
  const struct {
    i18n::Lang lang;
    std::string none;
    std::string listed;
  } cases[] = {
      {i18n::Lang::En, "[note] no file changes this turn", "[note] files actually changed this turn: a, b"},
      {i18n::Lang::ZhCn, "[note] 本轮无文件变更", "[note] 本轮实际文件变更：a, b"},
      {i18n::Lang::ZhTw, "[note] 本輪無檔案變更", "[note] 本輪實際檔案變更：a, b"},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each row is checked under its own language.
    test_support::ScopedLang lang{c.lang};
    EXPECT_EQ(turn_change_note(Paths{}, false), c.none) << i18n::code(c.lang);
    EXPECT_EQ(turn_change_note(Paths{"a", "b"}, false), c.listed) << i18n::code(c.lang);
  }
  test_support::ScopedLang english{i18n::Lang::En};
  EXPECT_EQ(turn_change_note(Paths{}, true),
            "[note] no file changes this turn\n[warn] base reported changes but the working tree is unchanged — verify "
            "before trusting");
}

}  // namespace
}  // namespace tolvar::tui::chat
