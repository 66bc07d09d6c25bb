/*
 * Checks a chat turn from the history and prompt it sends to the events and result it gives back.
 * conversation_window and chat_turn_prompt are called with literal values, and git_diff_stat runs
 * on a real temporary repository. The turn itself goes through route_request offline, with the
 * sink and the result callback filling one TurnRecord that is checked once the call has returned.
 */
#include "tui/route/route_turn.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i18n/catalog.hpp"
#include "runtime/offline.hpp"
#include "tui/chat/build_handoff.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
namespace events = agent::events;
using runtime::Message;
using test_support::ScopedEnv;
using test_support::ScopedLang;
using test_support::TempDir;
using test_support::write_file;

using test_support::git_in;

Message user(std::string text) { return {"user", std::move(text)}; }
Message assistant(std::string text) { return {"assistant", std::move(text)}; }

TEST(ConversationWindow, LeavesOutTheRepeatedLineAndKeepsTheNewestWithinTheBudget) {
  EXPECT_TRUE(conversation_window({}, "hi").empty());
  // The two sides are compared trimmed: " hi " in the history is the line being sent now, and
  // keeping it would send it twice.
  EXPECT_TRUE(conversation_window({user(" hi ")}, "hi").empty());
  EXPECT_EQ(conversation_window({user("a"), assistant("b"), user("hi\n")}, " hi"),
            (std::vector<Message>{user("a"), assistant("b")}));
  // A last message that is not the same line (or not the user's) stays.
  EXPECT_EQ(conversation_window({user("a"), assistant("hi")}, "hi"), (std::vector<Message>{user("a"), assistant("hi")}));

  // Each message costs (role + content) / 4 + 1: "user" and 3,999 bytes cost
  // 1,001, so five fit in 6,000 and the sixth is left out with all older.
  std::vector<Message> history;
  for (int i = 0; i < 10; ++i) history.push_back(user(std::to_string(i) + std::string(3998, 'x')));
  // 5 x 1,001 = 5,005 fits and a sixth message would make 6,006. The window keeps the history's
  // order, so it runs from message 5 to message 9.
  const std::vector<Message> window = conversation_window(history, "next");
  ASSERT_EQ(window.size(), 5u);
  EXPECT_EQ(window.front().content.front(), '5');
  EXPECT_EQ(window.back().content.front(), '9');

  // The newest message is sent even when it alone is over the budget.
  const std::vector<Message> huge{user("old"), assistant(std::string(40000, 'y'))};
  // "assistant" and 40,000 bytes cost 10,003; the older message is dropped with the budget gone,
  // though it would cost only 2.
  EXPECT_EQ(conversation_window(huge, "next"), (std::vector<Message>{huge.back()}));
}

TEST(ChatTurnPrompt, CarriesTheWorkingTreeOrSaysItIsClean) {
  const std::string clean = chat_turn_prompt(std::nullopt, std::nullopt);
  EXPECT_TRUE(clean.starts_with("You are running inside the project's working directory with FULL tool access."));
  EXPECT_TRUE(clean.ends_with("If you did not actually write a file this turn, say so plainly.\n"
                              "\nCurrent `git status --porcelain`: clean (no uncommitted changes right now).\n"));
  // Blank status output means the same as none, so both give the clean wording.
  EXPECT_EQ(chat_turn_prompt(std::string(" \n"), std::nullopt), clean);
  // Only the end is trimmed: the space that starts " M a.ts" belongs to git's two status columns
  // and must survive.
  const std::string dirty = chat_turn_prompt(std::string(" M a.ts\n\n"), std::string("a.ts | 2 +-  \n"));
  EXPECT_TRUE(dirty.ends_with("\nCurrent `git status --porcelain` (the real, current working tree):\n M a.ts\n"
                              "\nCurrent `git diff --stat`:\na.ts | 2 +-\n"));
}

TEST(GitDiffStat, TrimmedOrNone) {
  TempDir root;
  EXPECT_EQ(git_diff_stat(root.path()), std::nullopt);  // not a repository
  write_file(root.path() / "a.txt", "one\n");
  git_in(root.path(), "init -q .");
  git_in(root.path(), "add -A");
  git_in(root.path(), "commit -q -m init");
  EXPECT_EQ(git_diff_stat(root.path()), std::nullopt);  // nothing to show
  // One line replaced counts as one removed and one added, hence the 2 and "+-". Git puts a space
  // before the name, which the trimming takes off.
  write_file(root.path() / "a.txt", "two\n");
  const auto stat = git_diff_stat(root.path());
  ASSERT_TRUE(stat.has_value());
  EXPECT_TRUE(stat->starts_with("a.txt | 2 +-")) << *stat;
  EXPECT_FALSE(stat->ends_with("\n"));
}

// What one offline turn sends: its events in order and its one result.
struct TurnRecord {
  std::vector<events::EngineEvent> events;
  std::vector<TurnResult> results;
};

// route_request must be done with the sink and the callback when it returns, as both hold a
// reference to the local record.
TurnRecord run_offline_turn(const fs::path& root, std::string line, std::vector<Message> history) {
  TurnRecord record;
  const events::EventSink sink([&record](events::EngineEvent event) { record.events.push_back(std::move(event)); });
  RouteTurnJob job{std::move(line), root, std::move(history), false, chat::chat_turn_plan()};
  route_request(std::move(job), sink, [&record](TurnResult result) { record.results.push_back(std::move(result)); });
  return record;
}

class OfflineTurn : public ::testing::Test {
 protected:
  // Declared first because home_env reads its path while being built, and members are built in the
  // order declared.
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  ScopedLang english{i18n::Lang::En};
};

TEST_F(OfflineTurn, AnswersWithTheOfflineReplyNoUsageAndTheUnchangedTreeNote) {
  TempDir root;
  write_file(root.path() / "README.md", "# shop\n");
  git_in(root.path(), "init -q .");
  git_in(root.path(), "add -A");
  git_in(root.path(), "commit -q -m init");
  // The history already ends with the line being sent. The expected reply is built from a
  // conversation that has it once, so the turn must neither lose nor double it.
  const std::vector<Message> history{user("earlier"), assistant("ok"), user("add a cart")};
  const TurnRecord record = run_offline_turn(root.path(), "add a cart", history);

  const std::string expected =
      runtime::offline_chat_reply({user("earlier"), assistant("ok"), user("add a cart")}) + "\n" +
      "To build it now on the built-in templates (offline), press Enter on the empty input: it runs /run with your text.";
  ASSERT_EQ(record.results.size(), 1u);
  const auto* done = std::get_if<TurnSucceeded>(&record.results[0]);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->reply, expected);
  EXPECT_EQ(done->offered_run, "add a cart");
  EXPECT_EQ(done->base_session_id, std::nullopt);
  EXPECT_FALSE(done->became_build);

  // The order is fixed: usage, then the note on the tree, then the reply, whose text is the same
  // as the result's, hint included.
  ASSERT_EQ(record.events.size(), 3u);
  EXPECT_EQ(std::get<events::TurnUsage>(record.events[0]), (events::TurnUsage{0, 0}));
  EXPECT_EQ(std::get<events::HostOutput>(record.events[1]).line, "[note] no file changes this turn");
  EXPECT_EQ(std::get<events::Stream>(record.events[2]).event,
            (runtime::StreamEvent{runtime::StreamEvent::Text{expected}}));
}

TEST_F(OfflineTurn, OutsideARepositoryThereIsNoChangeNote) {
  TempDir root;
  const TurnRecord record = run_offline_turn(root.path(), "hello", {});
  ASSERT_EQ(record.results.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<TurnSucceeded>(record.results[0]));
  // This loop alone would also pass with no events; the result checked above is what shows that
  // the turn ran.
  for (const events::EngineEvent& event : record.events) EXPECT_FALSE(std::holds_alternative<events::HostOutput>(event));
}

}  // namespace
}  // namespace tolvar::tui
