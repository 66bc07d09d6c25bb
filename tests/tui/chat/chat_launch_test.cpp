/*
 * Checks that the App's base, history, stored session and trust tier reach the turn and preload
 * requests, with the Auto tier setting auto_session and the offline backend leaving no backend to
 * preload.
 */
#include "tui/chat/chat_launch.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvar::tui::chat {
namespace {

TEST(ChatLaunch, RequestsCarryTheAppsBaseHistoryTierAndStoredSession) {
  test_support::TempDir root;
  App app;
  app.project_root = root.path();
  app.backend = "codex";
  app.chat_messages = {{"user", "hi"}, {"assistant", "hello"}};
  app.base_session_id = "thread-9";
  app.trust_override = agent::state::TrustMode::Auto;

  // The last argument says whether there is a terminal and comes back as interactive.
  const ChatTurnRequest turn = chat_turn_request(app, "next", true);
  EXPECT_EQ(turn.message, "next");
  EXPECT_EQ(turn.backend, "codex");
  ASSERT_EQ(turn.history.size(), 2u);
  EXPECT_EQ(turn.history[1].content, "hello");
  EXPECT_EQ(turn.base_session_id, "thread-9");
  EXPECT_EQ(turn.tier_at_submit, agent::state::TrustMode::Auto);
  EXPECT_TRUE(turn.auto_session);
  EXPECT_TRUE(turn.interactive);

  app.backend = "offline";
  // The same App is used again, so the stored session id carries over while the new tier turns
  // auto_session off.
  app.trust_override = agent::state::TrustMode::Guarded;
  const PreloadRequest preload = chat_preload_request(app);
  EXPECT_FALSE(preload.backend.has_value());  // offline: nothing to preload
  EXPECT_FALSE(preload.auto_session);
  EXPECT_EQ(preload.base_session_id, "thread-9");
}

}  // namespace
}  // namespace tolvar::tui::chat
