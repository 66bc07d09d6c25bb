#include <gtest/gtest.h>

#include "support/scoped_lang.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/phases/turn_usage.hpp"
#include "agent/quality/base_error.hpp"
#include "agent/state/usage_log.hpp"
#include "host/driver_common.hpp"
#include "host/session/watched_session.hpp"
#include "state_test_support.hpp"
#include "support/fake_session.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using phases::record_turn_usage;
using quality::describe_base_exit;
using quality::idle_failure_message;
using testing::read_file;
using testing::ScratchDir;

// Points HOME at a scratch directory for the test's length.
class HomeOverride {
 public:
  explicit HomeOverride(const fs::path& home) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeOverride() {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(UsageLog, LineFormat) {
  EXPECT_EQ(usage_line({"codex", "docs", 1500, 1700000000}),
            "{\"backend\":\"codex\",\"phase\":\"docs\",\"tokens\":1500,\"ts\":1700000000}\n");
  EXPECT_EQ(usage_line({"a\"b", "x", 0, 0}), "{\"backend\":\"a\\\"b\",\"phase\":\"x\",\"tokens\":0,\"ts\":0}\n");
}

TEST(UsageLog, AppendsUnderHome) {
  ScratchDir dir;
  HomeOverride home(dir.path());
  EXPECT_EQ(usage_log_path(), dir.path() / ".tolvar/usage.jsonl");
  append_usage_record("codex", Phase::Docs, 1500);
  append_usage_record("claude-code", Phase::Backend, 7);
  const std::string text = read_file(dir.path() / ".tolvar/usage.jsonl");
  const auto first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  const auto first = json::read_document<TokenUsageRecord>(text.substr(0, first_end));
  EXPECT_EQ(first.backend, "codex");
  EXPECT_EQ(first.phase, "docs");
  EXPECT_EQ(first.tokens, 1500u);
  EXPECT_GT(first.ts, 1700000000u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(UsageLog, TurnUsage) {
  ScratchDir dir;
  HomeOverride home(dir.path());
  std::vector<events::EngineEvent> seen;
  const events::EventSink sink([&](events::EngineEvent e) { seen.push_back(std::move(e)); });
  record_turn_usage("codex", sink, std::pair<std::uint32_t, std::uint32_t>{4000000000u, 1000000000u}, 5);
  record_turn_usage("codex", sink, std::nullopt, 0);
  record_turn_usage("opencode", sink, std::nullopt, 12);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<events::TurnUsage>(seen[0]), (events::TurnUsage{4000000000u, 1000000000u}));
  const std::string text = read_file(dir.path() / ".tolvar/usage.jsonl");
  EXPECT_NE(text.find("{\"backend\":\"codex\",\"phase\":\"frontend\",\"tokens\":4294967295,\"ts\":"), std::string::npos);
  EXPECT_NE(text.find("{\"backend\":\"opencode\",\"phase\":\"frontend\",\"tokens\":12,\"ts\":"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

std::vector<BuildUsageRecord> build_lines(const fs::path& home) {
  std::vector<BuildUsageRecord> rows;
  const fs::path log = home / ".tolvar/usage.jsonl";
  if (!fs::exists(log)) return rows;
  const std::string text = read_file(log);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.find("\"kind\":\"build\"") != std::string::npos)
      rows.push_back(json::read_document<BuildUsageRecord>(line));
  }
  return rows;
}

// A session on the fake base, watched as every real one is; each fork it
// hands out counts `fork_setup` bytes as the base's own fork instructions do.
std::unique_ptr<host::session::BaseSession> open_fake(const fs::path& root, const test_support::FakeClock& clock,
                                                      std::uint64_t fork_setup = 0) {
  return host::session::open_watched(root, [&clock, fork_setup] {
    auto session = std::make_unique<test_support::FakeSession>(clock);
    session->forks_concurrently(true).forks([&clock, fork_setup] {
      runtime::count_prompt(runtime::PromptKind::Fork, fork_setup);
      return std::make_unique<test_support::FakeSession>(clock);
    });
    return session;
  });
}

// A home of the test's own, a project in it and a clock for its fake sessions.
struct BuildScratch {
  ScratchDir dir;
  HomeOverride home{dir.path()};
  fs::path root = make_root(dir.path());
  test_support::FakeClock clock;

  static fs::path make_root(const fs::path& under) {
    fs::create_directories(under / "project");
    return under / "project";
  }
};

// What a build's sessions, their forks (made and used on other threads, as
// the reviewers' are) and its drivers send is its line; a chat session
// opened and sending on another thread during the build (the UI preloads one
// beside its builds) is not in it, before or after the build's end.
TEST(UsageLog, ABuildsLineHoldsItsOwnSessionsBytesAndNotAChatSessionsBeside) {
  BuildScratch scratch;
  const fs::path& root = scratch.root;
  const test_support::FakeClock& clock = scratch.clock;
  std::unique_ptr<host::session::BaseSession> chat;
  {
    const BuildPromptBytes build("codex");
    auto main = open_fake(root, clock, 17);
    const host::DriverSettings driver;  // a driver made by the build
    std::thread([&] {
      chat = open_fake(root, clock, 1000);
      chat->send_turn("a chat question the user typed meanwhile");
      chat->fork()->send_turn("a chat fork");
    }).join();
    main->send_turn("build turn");
    std::thread([&] {
      auto fork = main->fork();
      fork->send_turn("review this");
      (void)host::base_request(driver, {}, "one shot", {});
    }).join();
    main->end();
    chat->send_turn("more chat while the build ends");
  }
  chat->send_turn("chat after the build");
  chat->end();
  const std::vector<BuildUsageRecord> rows = build_lines(scratch.dir.path());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].backend, "codex");
  EXPECT_EQ(rows[0].turn_bytes, std::string("build turn").size());
  EXPECT_EQ(rows[0].fork_bytes, 17 + std::string("review this").size());
  EXPECT_EQ(rows[0].single_shot_bytes, std::string("one shot").size());
  EXPECT_EQ(rows[0].prompt_bytes, rows[0].turn_bytes + rows[0].fork_bytes + rows[0].single_shot_bytes);
}

// A stretch that goes on with a session an earlier one parked counts
// against the same tally, and its line holds only what was sent in it; a
// build that sent nothing writes no line.
TEST(UsageLog, AStretchOnAParkedSessionWritesOnlyWhatItSent) {
  BuildScratch scratch;
  const fs::path& root = scratch.root;
  const test_support::FakeClock& clock = scratch.clock;
  std::unique_ptr<host::session::BaseSession> parked;
  runtime::SharedPromptTally parked_tally;
  {
    const BuildPromptBytes first("claude-code");
    parked = open_fake(root, clock);
    parked->send_turn("first stretch");
    parked_tally = first.tally();
  }
  { const BuildPromptBytes idle("claude-code"); }
  {
    const BuildPromptBytes second("claude-code", parked_tally);
    // Sent from another thread: the session keeps the tally it was opened under.
    std::thread([&] { parked->send_turn("second"); }).join();
  }
  parked->end();
  const std::vector<BuildUsageRecord> rows = build_lines(scratch.dir.path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].turn_bytes, std::string("first stretch").size());
  EXPECT_EQ(rows[1].turn_bytes, std::string("second").size());
  EXPECT_EQ(rows[1].prompt_bytes, std::string("second").size());
}

TEST(BaseExit, Texts) {
  const test_support::ScopedLang english(i18n::Lang::En);
  EXPECT_EQ(describe_base_exit("turn ended", std::nullopt, std::nullopt, "codex"), "turn ended");
  EXPECT_EQ(describe_base_exit("turn ended", 0, std::string("\n  \n"), "codex"), "turn ended");
  EXPECT_EQ(describe_base_exit("m", 1, std::string("a\nb\r\n\x1b[31mc\x1b[0m\n\n d \n"), "codex"),
            "Base process exited (code 1) — m(base process exited: exit code: 1) — base stderr: b | c | d");
  EXPECT_EQ(describe_base_exit("m", -1, std::nullopt, "codex"),
            "Base process exited (code 0) — m(base process exited: exit code: 0xffffffff)");
  EXPECT_EQ(describe_base_exit("m", 137, std::string("Error: 429 Too Many Requests"), "claude-code"),
            "Base hit a rate limit — wait for it to reset (see the base's message below), or switch base with /backend "
            "— m(base process exited: exit code: 137) — base stderr: Error: 429 Too Many Requests");
  const std::string long_tail = std::string(200, 'x') + "\n" + std::string(100, 'y') + "\n中文";
  const std::string out = describe_base_exit("m", std::nullopt, long_tail, "codex");
  const std::string tail = out.substr(out.find("base stderr: ") + 13);
  EXPECT_EQ(tail, std::string(200, 'x') + " | " + std::string(77, 'y'));
  EXPECT_TRUE(idle_failure_message(1200).starts_with("Base produced no output for 1200s with no tool running"));
}

}  // namespace
}  // namespace tolvar::agent::state
