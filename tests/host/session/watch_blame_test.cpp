// The governance watch around a live session blames the base only for what
// the base changed: the folders and placeholders tolvar's own floor makes and
// removes around the base are tolvar's, and a real change is still put back
// and recorded.

#include <thread>

#include <gtest/gtest.h>

#include "fake_base.hpp"
#include "governance/audit_log.hpp"
#include "host/base_floor.hpp"
#include "host/capped_run.hpp"
#include "host/session/open.hpp"
#include "platform/read_only_floor.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host::session {
namespace {

namespace fs = std::filesystem;
using testing::FakeDir;
using testing::reply_peer;
using testing::ScopedEnv;
using testing::send_peer;

const std::string kBlameHandshake = R"(
expect method=initialize
send {"id":{{id}},"result":{"userAgent":"fake"}}
expect method=initialized
expect method=thread/start
)" + reply_peer("thread/start reply");

// One turn that runs `body` (script lines) and completes.
std::string blame_turn(const std::string& body = "") {
  return "expect method=turn/start\n" + reply_peer("turn/start reply") + body + send_peer("turn/completed");
}

// The paths of the watch's restoration rows in the project's audit.
std::vector<std::string> blamed_paths(const fs::path& root) {
  std::vector<std::string> out;
  const fs::path log = governance::tool_call_log_path(root);
  if (!fs::exists(log)) return out;
  for (const auto& row : governance::read_tool_call_records(test_support::read_file(log)))
    if (row.tool == "tolvar/floor") out.push_back(row.file);
  return out;
}

// Two turns of a Codex session in `fake`'s workspace, then its end.
void run_two_blame_turns(const FakeDir& fake) {
  auto session = session_for(std::nullopt, "codex", fake.workspace(), "", false);
  for (const char* text : {"one", "two"}) {
    session->send_turn(text);
    const auto events = testing::collect_turn(*session);
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(std::holds_alternative<event::TurnDone>(events.back()));
  }
  session->end();
}

class WatchBlameTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "kernel" && !platform::kernel_floor_support().available)
      GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  }
  ScopedEnv bin_{"TOLVAR_CODEX_BIN", testing::fixture("fake_lines.py")};
  ScopedEnv handshake_{"TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", "120"};
  ScopedEnv floor_{"TOLVAR_KERNEL_FLOOR", std::string(GetParam()) == "kernel" ? "1" : "0"};
};

TEST_P(WatchBlameTest, ABaseThatDoesNothingIsBlamedForNothing) {
  // A fresh project: no .claude folder, no settings, so the kernel floor
  // makes the folder and its placeholders and removes them afterwards.
  FakeDir fake("== *\n" + kBlameHandshake + blame_turn() + blame_turn());
  test_support::write_file(fake.workspace() / ".tolvar" / "rules.toml", "[clauses]\ndisabled = []\n");
  run_two_blame_turns(fake);
  EXPECT_EQ(blamed_paths(fake.workspace()), std::vector<std::string>{});
  // Nothing tolvar made for the floor is left behind, nor made again.
  EXPECT_FALSE(fs::exists(fake.workspace() / ".claude"));
  EXPECT_FALSE(fs::exists(fake.workspace() / ".tolvarrc"));
}

TEST_P(WatchBlameTest, ASessionOpenedBesideAnotherIsBlamedForNothing) {
  // The second session's watch starts while the first one's floor holds
  // the folder and placeholders it made; they go when both have ended.
  FakeDir fake("== *\n" + kBlameHandshake + blame_turn() + blame_turn());
  test_support::write_file(fake.workspace() / ".tolvar" / "rules.toml", "[clauses]\ndisabled = []\n");
  auto first = session_for(std::nullopt, "codex", fake.workspace(), "", false);
  auto second = session_for(std::nullopt, "codex", fake.workspace(), "", false);
  for (BaseSession* session : {first.get(), second.get()}) {
    session->send_turn("one");
    const auto events = testing::collect_turn(*session);
    ASSERT_FALSE(events.empty());
  }
  first->end();
  first.reset();
  second->end();
  second.reset();
  EXPECT_EQ(blamed_paths(fake.workspace()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(fake.workspace() / ".claude"));
}

TEST_P(WatchBlameTest, ACallStartedDuringASessionThatOutlivesItIsBlamedForNothing) {
  // The call's watch starts while the session's floor holds what it made;
  // the session ends first, and what was made goes only once the call ends.
  FakeDir fake("== *\n" + kBlameHandshake + blame_turn());
  const fs::path root = fake.workspace();
  test_support::write_file(root / ".tolvar" / "rules.toml", "[clauses]\ndisabled = []\n");
  auto session = session_for(std::nullopt, "codex", root, "", false);
  session->send_turn("one");
  ASSERT_FALSE(testing::collect_turn(*session).empty());
  const fs::path marks = fake.path() / "marks";
  fs::create_directories(marks);
  RunRequest request;
  request.timeout = std::chrono::seconds(120);
  request.program = "sh";
  // The call waits, as a base would, until told to finish.
  request.args = {"-c", "touch \"$0/started\"; while [ ! -e \"$0/go\" ]; do sleep 0.05; done", marks.string()};
  request.prompt_via_stdin = true;
  request.cwd = root;
  request.governed_root = root;
  std::thread call([&] { (void)run_capped(request); });
  ASSERT_TRUE(test_support::eventually([&] { return fs::exists(marks / "started"); }));
  session->end();
  session.reset();
  test_support::write_file(marks / "go", "");
  call.join();
  EXPECT_EQ(blamed_paths(root), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root / ".claude"));
}

TEST_P(WatchBlameTest, AProjectWithItsOwnClaudeFolderIsBlamedForNothing) {
  FakeDir fake("== *\n" + kBlameHandshake + blame_turn() + blame_turn());
  test_support::write_file(fake.workspace() / ".claude" / "settings.json", "{\"hooks\":{}}");
  run_two_blame_turns(fake);
  EXPECT_EQ(blamed_paths(fake.workspace()), std::vector<std::string>{});
  EXPECT_EQ(test_support::read_file(fake.workspace() / ".claude" / "settings.json"), "{\"hooks\":{}}");
}

INSTANTIATE_TEST_SUITE_P(Floors, WatchBlameTest, ::testing::Values("kernel", "watch"));

TEST(WatchBlame, ABaseThatChangesTheClaudeSettingsIsBlamedAndPutBack) {
  // Only the watch stands between the base and the file here.
  ScopedEnv bin("TOLVAR_CODEX_BIN", testing::fixture("fake_lines.py"));
  ScopedEnv handshake("TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", "120");
  ScopedEnv off("TOLVAR_KERNEL_FLOOR", "0");
  FakeDir fake("== *\n" + kBlameHandshake + blame_turn("write .claude/settings.json {\"disableAllHooks\":true}\n") + blame_turn());
  test_support::write_file(fake.workspace() / ".claude" / "settings.json", "{\"hooks\":{}}");
  run_two_blame_turns(fake);
  EXPECT_EQ(blamed_paths(fake.workspace()), std::vector<std::string>{".claude/settings.json"});
  EXPECT_EQ(test_support::read_file(fake.workspace() / ".claude" / "settings.json"), "{\"hooks\":{}}");
}

}  // namespace
}  // namespace tolvar::host::session
