/*
 * Covers saving, listing, restoring and compacting chats against session files in a temporary
 * project. A test usually saves a session, calls a restore function or slash command, then checks
 * the App's state and the newest transcript text. Three views of a chat are told apart: the full
 * log, the messages kept as context, and the displayed transcript. Commands that would disturb
 * running work must refuse and leave the current chat as it is.
 */
#include "tui/commands/chat_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/chat_session.hpp"
#include "tui/commands/chat_restore.hpp"

namespace tolvar::tui {
namespace {

using test::as;
using test::CommandTest;
using test::en;

// Messages alternate between user and assistant, starting with the user, and are numbered from 0.
// The timestamp is set by the caller because it decides which chat counts as newest.
ChatSession session_of(std::string id, std::size_t messages, std::string updated_at) {
  ChatSession session;
  session.id = std::move(id);
  session.updated_at = std::move(updated_at);
  for (std::size_t i = 0; i < messages; ++i)
    session.messages.push_back({i % 2 == 0 ? "user" : "assistant", "message " + std::to_string(i)});
  return session;
}

class ChatCommands : public CommandTest {
 protected:
  void save(const ChatSession& session) { save_chat_session(root(), session); }
};

TEST_F(ChatCommands, RestoreAbortsUnfinishedToolsAndEndsWithTheDivider) {
  ChatSession session = session_of("older", 100, "2026-01-01T00:00:00Z");
  session.base_session_id = "base-7";
  // The display items are stored apart from the 100 messages, and the transcript is rebuilt from
  // them: four items plus the divider make the five entries expected below.
  session.display = std::vector<ChatMessage>{
      {ChatRole::You, std::string("hi"), false},
      {ChatRole::Host, ToolCall{"Bash", "npm test", ToolStatus::Running, std::nullopt, false, 1, false}, false},
      {ChatRole::Host, ToolCall{"Read", "a.ts", ToolStatus::Queued, std::nullopt, false, 1, false}, false},
      {ChatRole::Host, ToolCall{"Edit", "b.ts", ToolStatus::Fail, std::string("no"), false, 1, false}, false},
  };
  save(session);
  // These flags describe activity of the chat being left, and a restore must clear all three.
  app.compacting = true;
  app.thinking_active = true;
  app.text_streaming = true;
  const std::uint64_t generation = app.compact_generation;

  ASSERT_TRUE(restore_chat_session(app, "older"));
  EXPECT_EQ(app.chat_log.size(), 100u);
  EXPECT_EQ(app.chat_messages.size(), 100u);  // a compaction was in flight: nothing cut
  EXPECT_FALSE(app.compacting);
  // Interrupting a compaction moves the generation on by one as well as clearing the flag.
  EXPECT_EQ(app.compact_generation, generation + 1);
  EXPECT_EQ(app.chat_id, "older");
  EXPECT_EQ(app.base_session_id, "base-7");
  // A recorded base session id is what makes the resume pending; the next test restores a chat
  // without one and expects false.
  EXPECT_TRUE(app.resume_pending);
  EXPECT_FALSE(app.thinking_active);
  EXPECT_FALSE(app.text_streaming);
  EXPECT_TRUE(app.terminal_contaminated);
  ASSERT_EQ(app.transcript.size(), 5u);
  // Running and queued tools cannot finish after a restore, so both become Aborted, while the
  // finished Fail entry keeps its status.
  EXPECT_EQ(std::get<ToolCall>(app.transcript[1].kind).status, ToolStatus::Aborted);
  EXPECT_EQ(std::get<ToolCall>(app.transcript[2].kind).status, ToolStatus::Aborted);
  EXPECT_EQ(std::get<ToolCall>(app.transcript[3].kind).status, ToolStatus::Fail);
  EXPECT_EQ(last_text(), en("chat.restored_divider"));
}

TEST_F(ChatCommands, StartUpReopensTheNewestChatAndCountsTheKeptMessages) {
  save(session_of("older", 3, "2026-01-01T00:00:00Z"));
  save(session_of("newest", 70, "2026-02-01T00:00:00Z"));
  restore_latest_chat(app);
  EXPECT_EQ(app.chat_id, "newest");
  // Only the context is trimmed: of 70 messages 64 are kept, while the log still holds all 70. The
  // note shown to the user reports the 64.
  EXPECT_EQ(app.chat_messages.size(), 64u);
  EXPECT_EQ(app.chat_log.size(), 70u);
  EXPECT_FALSE(app.resume_pending);  // no base session recorded
  // Without display items the messages are the transcript.
  EXPECT_EQ(app.transcript.front().role, ChatRole::You);
  EXPECT_EQ(app.transcript[1].role, ChatRole::Host);
  // The divider is next to last here because start-up adds the count note after it.
  EXPECT_EQ(std::get<std::string>(app.transcript[app.transcript.size() - 2].kind), en("chat.restored_divider"));
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "chat.restored", {"64"}));
}

// Each start reopens the newest chat under a divider; what the user then
// says is saved with the chat, the divider and the "restored" note are not,
// so any number of starts leaves one conversation without dividers in it.
TEST_F(ChatCommands, RestoreNotesAreShownButNeverSaved) {
  ChatSession session = session_of("chat", 2, "2026-01-01T00:00:00Z");
  session.display = std::vector<ChatMessage>{{ChatRole::You, std::string("message 0"), false},
                                             {ChatRole::Host, std::string("message 1"), false}};
  save(session);
  for (int start = 1; start <= 3; ++start) {
    // A new App for each round stands for a new start, so nothing but the saved file carries over.
    App fresh;
    fresh.project_root = root();
    fresh.lang = i18n::Lang::En;
    restore_latest_chat(fresh);
    ASSERT_GE(fresh.transcript.size(), 2u);
    EXPECT_EQ(std::get<std::string>(fresh.transcript[fresh.transcript.size() - 2].kind), en("chat.restored_divider"));
    // The line goes in twice: once as a displayed entry and once as a recorded user message,
    // before the chat is saved.
    push_message(fresh, ChatRole::You, "line " + std::to_string(start));
    record_chat_message(fresh, "user", "line " + std::to_string(start));
    save_current_chat(fresh);
  }
  const std::optional<ChatSession> saved = read_chat_session(root(), "chat");
  ASSERT_TRUE(saved && saved->display);
  std::vector<std::string> shown;
  for (const ChatMessage& entry : *saved->display) shown.push_back(std::get<std::string>(entry.kind));
  // Each start adds exactly one entry to the two original ones, so three starts give five; a saved
  // divider or note would show up here.
  EXPECT_EQ(shown, (std::vector<std::string>{"message 0", "message 1", "line 1", "line 2", "line 3"}));
}

TEST_F(ChatCommands, NothingToRestoreLeavesTheAppAlone) {
  // A chat without messages is not worth reopening, so start-up leaves the App on "chat-1".
  save(session_of("empty", 0, "2026-01-01T00:00:00Z"));
  restore_latest_chat(app);
  EXPECT_FALSE(restore_chat_session(app, "missing"));
  // An id shaped like a path is turned down just like an unknown one.
  EXPECT_FALSE(restore_chat_session(app, "../chat/empty"));
  EXPECT_TRUE(app.transcript.empty());
  EXPECT_EQ(app.chat_id, "chat-1");
}

TEST_F(ChatCommands, ResumeIsRefusedWhileBusyAndReopensOtherwise) {
  save(session_of("abc", 4, "2026-01-01T00:00:00Z"));
  // The id is valid, so the refusal can come only from the live run.
  app.run_live = true;
  as<Action::None>(slash_resume(app, "abc"));
  EXPECT_EQ(last_text(), en("chat.busy_cancel_first"));
  EXPECT_EQ(app.chat_id, "chat-1");
  app.run_live = false;
  slash_resume(app, "  ");
  EXPECT_EQ(last_text(), en("resume.usage"));
  slash_resume(app, "nope");
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "resume.not_found", {"nope"}));

  // Set so that the reset is visible: resuming asks for a session restart and marks the
  // conversation as not yet started.
  app.conversation_started = true;
  slash_resume(app, "abc");
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "resume.done", {"abc", "4"}));
  EXPECT_TRUE(app.session_restart);
  EXPECT_FALSE(app.conversation_started);

  slash_sessions(app);
  // The star marks the current chat, followed by its id, update time, message count and first
  // message.
  EXPECT_EQ(last_text(),
            i18n::t_args_in(i18n::Lang::En, "sessions.header", {"* abc  (2026-01-01T00:00:00Z, 4)  message 0\n"}));
}

TEST_F(ChatCommands, CompactNeedsSixMessagesAndNoRunningWork) {
  app.chat_messages.assign(5, Message{"user", "x"});
  as<Action::None>(slash_compact(app));
  EXPECT_EQ(last_text(), en("compact.too_short"));
  // The sixth message reaches the minimum.
  app.chat_messages.emplace_back(Message{"assistant", "y"});
  as<Action::Compact>(slash_compact(app));
  EXPECT_EQ(last_text(), en("compact.in_progress"));
  app.compacting = true;
  // The text is the same as when a compaction starts, so the action type tells the cases apart:
  // None here, Compact before.
  as<Action::None>(slash_compact(app));
  EXPECT_EQ(last_text(), en("compact.in_progress"));
  // Compacting is still set as well, which shows that the busy notice takes precedence.
  app.agentic_in_flight = true;
  as<Action::None>(slash_compact(app));
  EXPECT_EQ(last_text(), en("chat.busy_cancel_first"));
}

TEST_F(ChatCommands, NoSavedChatsSaysSo) {
  slash_sessions(app);
  EXPECT_EQ(last_text(), en("sessions.empty"));
}

}  // namespace
}  // namespace tolvar::tui
