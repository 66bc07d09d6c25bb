#include <gtest/gtest.h>

#include "support/scoped_lang.hpp"

#include <cstdlib>
#include <string>

#include "agent/phases/turn_usage.hpp"
#include "agent/quality/base_error.hpp"
#include "agent/state/usage_log.hpp"
#include "state_test_support.hpp"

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
