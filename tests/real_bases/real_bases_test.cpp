// Long-lived sessions with the real base CLIs, offline and logged out: what
// works without a network. Each test is skipped when its CLI is not on PATH.
// Run through run.sh (`make test-real-bases`), never as part of `make test`.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "host/session/open.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::host::session {
namespace {

constexpr auto kTurnWait = std::chrono::seconds(90);

std::filesystem::path workspace() {
  const auto dir = std::filesystem::temp_directory_path() / ("tolvar-real-bases-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

#define REQUIRE_ON_PATH(program) \
  if (!platform::find_on_path(program)) GTEST_SKIP() << program << " is not on PATH"

// Events until the turn ends; nothing when none ends within the wait.
std::optional<event::TurnDone> finish_turn(BaseSession& session) {
  const auto deadline = platform::Deadline::after(kTurnWait);
  while (auto ev = session.next_event(deadline)) {
    if (auto* done = std::get_if<event::TurnDone>(&*ev)) return *done;
    if (auto* approval = std::get_if<event::ApprovalRequest>(&*ev)) session.respond_approval(approval->request_id, true);
  }
  return std::nullopt;
}

TEST(RealCodex, HandshakeThreadAndAnInterruptedTurn) {
  REQUIRE_ON_PATH("codex");
  auto session = session_for(std::nullopt, "codex", workspace(), "", false);
  ASSERT_TRUE(session->session_id().has_value());
  session->send_turn("Say hello.");
  // The reply to "turn/start" can come before the app server reports the turn
  // started, and it refuses to interrupt a turn it has not started yet; the
  // interrupt waits for that report.
  session->interrupt();
  const auto done = finish_turn(*session);
  ASSERT_TRUE(done.has_value()) << session->stderr_tail().value_or("");
  EXPECT_EQ(done->outcome.kind, TurnOutcome::Kind::Interrupted) << done->outcome.failure;
  session->end();
  EXPECT_TRUE(session->exit_status().has_value());
}

TEST(RealOpenCode, ServeCreateAbortDelete) {
  REQUIRE_ON_PATH("opencode");
  auto session = session_for(std::nullopt, "opencode", workspace(), "", false);
  EXPECT_NO_THROW(session->interrupt());
  session->end();
  EXPECT_TRUE(session->exit_status().has_value());
}

TEST(RealClaude, LoggedOutTurnFails) {
  REQUIRE_ON_PATH("claude");
  auto session = session_for(std::string("Answer briefly."), "claude-code", workspace(), "", false);
  session->send_turn("Say hello.");
  const auto done = finish_turn(*session);
  ASSERT_TRUE(done.has_value()) << session->stderr_tail().value_or("");
  EXPECT_EQ(done->outcome.kind, TurnOutcome::Kind::Failed) << done->outcome.failure;
  session->end();
}

}  // namespace
}  // namespace tolvar::host::session
