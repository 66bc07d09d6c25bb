#include "tui/chat/change_note.hpp"

#include <gtest/gtest.h>

namespace tolvar::tui::chat {
namespace {

using Paths = std::vector<std::string>;

TEST(ChatChangeNote, ChangedEntriesCompareTheTwoListings) {
  const std::string before = " M src/a.ts\n?? notes.txt\n M src/clean-after.ts\r\n";
  const std::string after = "MM src/a.ts\n?? notes.txt  \nR  old.ts -> \"new name.ts\"\n";
  EXPECT_EQ(changed_entries(before, after), (Paths{"new name.ts", "src/a.ts", "src/clean-after.ts"}));
  EXPECT_TRUE(changed_entries(before, before).empty());
}

TEST(ChatChangeNote, NoteByWhatChanged) {
  EXPECT_EQ(turn_change_note(std::nullopt, true), std::nullopt);
  EXPECT_EQ(turn_change_note(Paths{}, false), "[note] 本轮无文件变更 / no file changes this turn");
  EXPECT_TRUE(turn_change_note(Paths{}, true)->find("\n[warn] 底座报告了改动") != std::string::npos);
  EXPECT_EQ(turn_change_note(Paths{"a", "b"}, false), "[note] 本轮实际文件变更: a, b");
  Paths many;
  for (int i = 0; i < 25; ++i) many.push_back("f" + std::to_string(i));
  const std::string note = *turn_change_note(many, false);
  EXPECT_TRUE(note.ends_with("f19 ... (+5)"));
  EXPECT_EQ(note.find("f20"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::tui::chat
