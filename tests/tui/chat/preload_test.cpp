/*
 * Exercises opening a chat session ahead of time and parking it in a shared slot, and restarting a
 * chat on top of that. ChatFixture queues fake sessions, counts opens and keeps a record per
 * session that shows whether it was ended. Direct preload calls finish before they return, while a
 * restart hands back tasks that must be awaited before the slot is checked.
 */
#include "tui/chat/preload.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "agent/phases/base_gate.hpp"
#include "chat_fixture.hpp"
#include "support/eventually.hpp"

namespace tolvar::tui::chat {
namespace {

using namespace std::chrono_literals;

PreloadRequest codex_preload(const ChatFixture& f) {
  return PreloadRequest{std::string("codex"), f.root(), false, std::string("thread-1")};
}

TEST(ChatPreload, FillsAnEmptySlotAndNeverReplacesAWaitingSession) {
  ChatFixture f;
  FakeSession& first = f.prepare();
  FakeSession& second = f.prepare();
  // Both records are fetched before the opens, and the final checks read these rather than the
  // session references.
  const auto first_record = first.record();
  const auto second_record = second.record();
  const ChatSessionOpener open = f.services().open;

  // The first call parks its session; the second opens another one, finds the slot taken and must
  // not swap it in.
  preload_chat_session(codex_preload(f), *f.shared.slot, open);
  preload_chat_session(codex_preload(f), *f.shared.slot, open);

  SlotValue value = f.shared.slot->take();
  ASSERT_TRUE(std::holds_alternative<PreloadedSession>(value));
  EXPECT_EQ(std::get<PreloadedSession>(value).firmware, "FIRMWARE");
  EXPECT_FALSE(first_record->ended);
  EXPECT_TRUE(second_record->ended);  // the later preload ended its own session
}

TEST(ChatPreload, GivesWayToABusyBaseAndIgnoresOtherBackends) {
  ChatFixture f;
  f.prepare();
  const ChatSessionOpener open = f.services().open;
  {
    // The permit lives until this block closes, so the backend checks below run without it and
    // their refusals come from the backend value alone.
    const auto held = agent::phases::acquire_base_slot();  // a turn holds the only permit
    ASSERT_TRUE(held.has_value());
    preload_chat_session(codex_preload(f), *f.shared.slot, open);
  }
  EXPECT_EQ(f.opens(), 0u);
  EXPECT_TRUE(f.shared.slot->empty());
  for (const std::optional<std::string>& backend : {std::optional<std::string>("offline"),
                                                    std::optional<std::string>(""), std::optional<std::string>()}) {
    // No task comes back for "offline", an empty name or no backend.
    EXPECT_FALSE(start_chat_session_preload(PreloadRequest{backend, f.root(), false, std::nullopt}, f.shared.slot, open).has_value());
  }
  EXPECT_EQ(f.opens(), 0u);
}

TEST(ChatPreload, FailedOpenLeavesTheSlotAsItWas) {
  ChatFixture f;  // nothing prepared: the opener throws
  // The opener's exception must stay inside the preload: it counts as one open and the call
  // returns normally.
  preload_chat_session(codex_preload(f), *f.shared.slot, f.services().open);
  EXPECT_EQ(f.opens(), 1u);
  EXPECT_TRUE(f.shared.slot->empty());
}

TEST(ChatRestart, EndsTheParkedSessionForgetsTheQuestionAndPreloadsAFreshOne) {
  ChatFixture f;
  const auto old_record = f.ready().record();
  f.shared.pending_ask->store({runtime::AskQuestion{"Which?", "", {{"A", ""}}, false}});
  FakeSession& fresh = f.prepare();
  const auto fresh_record = fresh.record();

  std::vector<BackgroundTask> tasks = restart_chat_session(f.shared, codex_preload(f), f.services().open);
  // Ending the old session and filling the slot happen in these tasks, so checking earlier would
  // race with them.
  for (BackgroundTask& task : tasks) EXPECT_TRUE(task.wait_for(test_support::kEventWait));

  EXPECT_TRUE(old_record->ended);
  EXPECT_FALSE(f.shared.pending_ask->take().has_value());
  SlotValue value = f.shared.slot->take();
  ASSERT_TRUE(std::holds_alternative<PreloadedSession>(value));
  EXPECT_FALSE(fresh_record->ended);
}

TEST(ChatRestart, EmptySlotStillPreloadsAndNoBaseStartsNothing) {
  ChatFixture f;
  f.prepare();
  std::vector<BackgroundTask> tasks = restart_chat_session(f.shared, codex_preload(f), f.services().open);
  // With nothing parked there is no session to end, which leaves the preload as the single task.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_TRUE(tasks[0].wait_for(test_support::kEventWait));
  EXPECT_FALSE(f.shared.slot->empty());

  ChatFixture g;
  EXPECT_TRUE(restart_chat_session(g.shared, PreloadRequest{std::nullopt, g.root(), false, std::nullopt}, g.services().open).empty());
}

}  // namespace
}  // namespace tolvar::tui::chat
