/*
 * Exercises what the end of a turn, or of a history compaction, does to the App. apply_turn_result
 * takes a success or a failure, updates the session id, chat log, transcript, queue and bell, and
 * returns what the caller has to do next. For compaction, auto_compaction_fold says how many of
 * the oldest messages to fold, and apply_compaction_result later puts the summary in their place.
 * The current time is passed in, so the cases choose durations freely.
 */
#include "tui/app/turn_results.hpp"

#include <gtest/gtest.h>

#include "event_fixture.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
using test::text_of;
using test_support::TempDir;

// Each test gets a new fixture, so no state carries over. root is declared before app and is
// therefore destroyed after it, which keeps the project directory in place as long as the App
// exists.
class TurnResults : public ::testing::Test {
 protected:
  TurnResults() {
    app.project_root = root.path();
    app.chat_id = "c1";
    // Several cases compare messages word for word, so the language has to be fixed.
    app.lang = i18n::Lang::En;
  }
  TempDir root;
  App app;
};

TEST_F(TurnResults, DeadSessionTextsAreFoundWhateverTheCase) {
  for (const char* dead : {"write failed: Broken Pipe", "No conversation found with id x", "EPIPE", "os error 232",
                           "管道已结束", "session send: closed"}) {
    EXPECT_TRUE(is_dead_session_text(dead)) << dead;
  }
  // The text "os error 2" is the beginning of "os error 232", so a match on that beginning alone
  // would wrongly end a live session.
  for (const char* alive : {"rate limited", "timed out", "os error 2"}) EXPECT_FALSE(is_dead_session_text(alive)) << alive;
}

TEST_F(TurnResults, AFailedTurnForgetsADeadSessionAndDropsQueuedCopiesOfItsMessage) {
  const Instant now = Instant::clock::now();
  app.tasks.add("chat", 1'800'000'000, now);
  app.agentic_in_flight = app.awaiting_turn_result = true;
  app.base_session_id = "s-1";
  app.last_prompt = "build it";
  // The first copy differs only in the spaces around it. Copies are compared after trimming, so
  // both go and only "next" is left.
  app.chat_queue = {"  build it ", "build it", "next"};
  apply_turn_result(app, TurnFailed{"base failed: Broken Pipe"}, now);
  EXPECT_FALSE(app.agentic_in_flight || app.awaiting_turn_result);
  // The error contains one of the texts of a dead session, so the id must not be used to resume
  // it.
  EXPECT_EQ(app.base_session_id, std::nullopt);
  EXPECT_EQ(app.retry_prompt, "build it");
  EXPECT_EQ(app.tasks.tasks[0].status, TaskStatus::Failed);
  EXPECT_EQ(app.chat_queue, (std::deque<std::string>{"next"}));
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(text_of(app.transcript[0]), "base failed: Broken Pipe");
  EXPECT_EQ(text_of(app.transcript[1]),
            "[note] The last route failed, so an identical queued message was skipped instead of being auto-sent again.");
}

TEST_F(TurnResults, ASuccessRecordsTheReplyOrTheDoneTextAndKeepsABlankSessionIdOut) {
  const Instant now = Instant::clock::now();
  app.base_session_id = "old";
  app.restart_after_turn = true;
  // The values are the reply, the session id, whether a build was completed, and the run the reply
  // offers. The blank id must not overwrite the old one, and the reply is logged without its outer
  // spaces.
  TurnClosed closed = apply_turn_result(app, TurnSucceeded{"  here it is \n", "   ", false, std::nullopt}, now);
  EXPECT_TRUE(closed.restart_session);
  // The wish to restart moves into the returned value and is cleared here, so it is passed on only
  // once.
  EXPECT_FALSE(app.restart_after_turn);
  EXPECT_EQ(app.base_session_id, "old");
  ASSERT_EQ(app.chat_log.size(), 1u);
  EXPECT_EQ(app.chat_log[0].content, "here it is");

  closed = apply_turn_result(app, TurnSucceeded{"", "new", true, std::nullopt}, now);
  EXPECT_TRUE(closed.build_card_due);
  EXPECT_EQ(app.base_session_id, "new");
  EXPECT_TRUE(app.conversation_started && app.build_completed);
  // An empty reply is replaced by the done text, in the chat log as well as in the transcript.
  EXPECT_EQ(app.chat_log.back().content, "[agentic] done.");
  EXPECT_EQ(text_of(app.transcript.back()), "[agentic] done.");
}

TEST_F(TurnResults, AReplyKeepsTheRunItOffersAndTheNextReplyReplacesIt) {
  const Instant now = Instant::clock::now();
  apply_turn_result(app, TurnSucceeded{"offline", std::nullopt, false, "a todo app"}, now);
  EXPECT_EQ(app.offered_run, "a todo app");
  EXPECT_TRUE(app.input.empty()) << "the composer stays the user's";
  apply_turn_result(app, TurnSucceeded{"a base reply", std::nullopt, false, std::nullopt}, now);
  // The second reply offers no run, and that must clear the earlier offer instead of leaving it
  // open.
  EXPECT_EQ(app.offered_run, std::nullopt);
}

TEST_F(TurnResults, TheBellRingsForATurnOfFiveSecondsOrMore) {
  const Instant now = Instant::clock::now();
  app.bell_enabled = true;
  app.build_started = now - 4s;
  apply_turn_result(app, TurnSucceeded{"x", std::nullopt, false, std::nullopt}, now);
  EXPECT_FALSE(app.bell_pending);
  // Exactly five seconds is enough, while the four seconds before were not; the count of 1
  // confirms that only this turn rang.
  app.build_started = now - 5s;
  apply_turn_result(app, TurnSucceeded{"x", std::nullopt, false, std::nullopt}, now);
  EXPECT_TRUE(app.bell_pending);
  EXPECT_EQ(app.bell_count, 1u);
}

// Roles alternate, beginning with the user, and all contents have the same length, which makes the
// size estimates easy to work out.
std::vector<Message> messages(std::size_t count, std::size_t content_bytes) {
  std::vector<Message> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({i % 2 ? "assistant" : "user", std::string(content_bytes, 'x')});
  return out;
}

TEST_F(TurnResults, AutomaticCompactionFoldsTheOldestWhenTheHistoryIsLarge) {
  app.chat_messages = messages(30, 8);  // each estimate 1 + 2 + 2 = 5 (or 4): far below 3001
  EXPECT_EQ(auto_compaction_fold(app), std::nullopt);

  app.chat_messages = messages(10, 2000);  // each about 503: the last four alone exceed 1200
  // The last four messages are kept although they are over the budget by themselves, so 10 - 4 = 6
  // are folded.
  EXPECT_EQ(auto_compaction_fold(app), 6u);

  app.chat_messages = messages(5, 4000);
  EXPECT_EQ(auto_compaction_fold(app), std::nullopt);  // only one to fold

  app.chat_messages = messages(10, 2000);
  // After three failures the automatic attempt is given up, even for the same history that gave 6
  // above.
  app.compact_failures = 3;
  EXPECT_EQ(auto_compaction_fold(app), std::nullopt);
}

TEST_F(TurnResults, ACompactionSummaryReplacesTheFoldedMessagesOnlyForTheSameGeneration) {
  app.chat_messages = messages(6, 10);
  app.compacting = true;
  app.compact_generation = 7;
  // The result belongs to generation 6 while the App is at 7, so the history it summarises is no
  // longer the current one. It is left alone, but the compacting flag is still cleared.
  apply_compaction_result(app, CompactionDone{"older", 2, 6});
  EXPECT_FALSE(app.compacting);
  EXPECT_EQ(app.chat_messages.size(), 6u);

  apply_compaction_result(app, CompactionDone{"  the gist  ", 2, 7});
  // Two of the six messages give way to one summary: 6 - 2 + 1 = 5.
  ASSERT_EQ(app.chat_messages.size(), 5u);
  EXPECT_EQ(app.chat_messages[0].role, "user");
  EXPECT_EQ(app.chat_messages[0].content,
            "[Summary of earlier conversation · 2 messages]\nthe gist\n\n(the full conversation history is preserved on "
            "disk — /resume reopens it in full)");
  EXPECT_TRUE(text_of(app.transcript.back()).starts_with("[compact] Folded 2 earlier messages"));

  app.chat_messages = messages(20, 10);
  app.compact_failures = 1;
  apply_compaction_result(app, CompactionFailed{});
  EXPECT_EQ(app.compact_failures, 2u);
  // A failed compaction still shortens the history, here from 20 messages to 16, and adds one to
  // the failures counted.
  EXPECT_EQ(app.chat_messages.size(), 16u);
}

}  // namespace
}  // namespace tolvar::tui
