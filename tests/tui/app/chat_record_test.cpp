/*
 * Checks how chat messages are recorded and saved. record_chat_message feeds both a bounded
 * history, chat_messages, and a full log, chat_log; save_current_chat then writes the log and the
 * transcript to one session file. The file is read back through parse_chat_session, so the save
 * and the parser are tested together. project_root and chat_id must be set before a save, because
 * the path is built from them.
 */
#include "tui/app/chat_record.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_dir.hpp"
#include "tui/app/chat_session.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(ChatRecord, TheHistoryKeepsTheNewest64UnlessACompactionIsInFlight) {
  App app;
  // One message more than the limit: "1" drops out, so "2" is in front, while chat_log keeps all
  // 65.
  for (int i = 1; i <= 65; ++i) record_chat_message(app, "user", std::to_string(i));
  ASSERT_EQ(app.chat_messages.size(), 64u);
  EXPECT_EQ(app.chat_messages.front().content, "2");
  EXPECT_EQ(app.chat_log.size(), 65u);

  app.compacting = true;
  record_chat_message(app, "assistant", "66");
  EXPECT_EQ(app.chat_messages.size(), 65u);
  app.compacting = false;
  // The skipped trim is made up here: "67" brings the history to 66 entries, and dropping "2" and
  // "3" leaves "4" in front.
  record_chat_message(app, "user", "67");
  ASSERT_EQ(app.chat_messages.size(), 64u);
  EXPECT_EQ(app.chat_messages.front().content, "4");
}

TEST(ChatRecord, SavingWritesTheLogAndTheTranscriptOnlyOnceThereIsAMessage) {
  TempDir root;
  App app;
  app.project_root = root.path();
  app.chat_id = new_chat_id();
  push_message(app, ChatRole::System, "hello");
  save_current_chat(app);
  EXPECT_FALSE(std::filesystem::exists(chat_session_path(root.path(), app.chat_id)));

  record_chat_message(app, "user", "build a shop");
  save_current_chat(app);
  const auto parsed = parse_chat_session(read_file(chat_session_path(root.path(), app.chat_id)));
  ASSERT_TRUE(std::holds_alternative<ChatSession>(parsed));
  const auto& session = std::get<ChatSession>(parsed);
  EXPECT_EQ(session.id, app.chat_id);
  EXPECT_EQ(session.backend, "");
  EXPECT_EQ(session.base_session_id, std::nullopt);
  ASSERT_EQ(session.messages.size(), 1u);
  EXPECT_EQ(session.messages[0].content, "build a shop");
  ASSERT_TRUE(session.display);
  // The one entry is the pushed "hello"; recording a message adds nothing to the transcript.
  EXPECT_EQ(session.display->size(), 1u);
}

TEST(ChatRecord, ASaveThatCannotCreateTheDirectoryIsSilent) {
  TempDir root;
  // A regular file at this path makes creating the directory fail.
  write_file(root.path() / ".tolvar" / "chat", "a file where the directory would go");
  App app;
  app.project_root = root.path();
  app.chat_id = new_chat_id();
  record_chat_message(app, "user", "x");
  save_current_chat(app);
  EXPECT_EQ(read_file(root.path() / ".tolvar" / "chat"), "a file where the directory would go");
}

TEST(ChatRecord, IdsAreVersionFourAndDiffer) {
  const std::string a = new_chat_id();
  const std::string b = new_chat_id();
  EXPECT_NE(a, b);
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
}

}  // namespace
}  // namespace tolvar::tui
