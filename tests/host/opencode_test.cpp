#include "host/opencode.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_base.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;
using runtime::CompletionRequest;
using runtime::StreamEvent;
using testing::FakeBase;
using testing::ScopedEnv;
using testing::fake_bin;
using testing::ask;

OpenCodeDriver fake_opencode() { return OpenCodeDriver(fake_bin("opencode"), std::chrono::seconds(120)); }

TEST(OpenCodeDriver, Identity) {
  const OpenCodeDriver d = fake_opencode();
  EXPECT_EQ(d.id(), "opencode");
  EXPECT_EQ(d.display_name(), "OpenCode CLI");
  EXPECT_EQ(d.install_hint(), "npm install -g opencode-ai");
  EXPECT_EQ(d.login_hint(), "opencode auth login");
  EXPECT_TRUE(d.runtime_flag());
  EXPECT_EQ(d.capabilities(), (runtime::BrainCapabilities{true, false, false, false}));
}

TEST(OpenCodeDriver, Arguments) {
  ScopedEnv perms("TOLVAR_NO_SKIP_PERMS", nullptr);
  OpenCodeDriver d = fake_opencode();
  EXPECT_EQ(d.command_args(ask("anthropic/claude-sonnet-4")),
            (std::vector<std::string>{"run", "--model", "anthropic/claude-sonnet-4", "--dangerously-skip-permissions"}));
  EXPECT_EQ(d.command_args(ask("gpt-5")), (std::vector<std::string>{"run", "--dangerously-skip-permissions"}));
  EXPECT_EQ(d.command_args(ask(" a/b ")),
            (std::vector<std::string>{"run", "--model", " a/b ", "--dangerously-skip-permissions"}));
  d.set_session_id("ses_1");
  EXPECT_EQ(d.command_args(ask()), (std::vector<std::string>{"run", "--dangerously-skip-permissions"}));
  d.set_continue(true);
  EXPECT_EQ(d.command_args(ask()),
            (std::vector<std::string>{"run", "--dangerously-skip-permissions", "--session", "ses_1"}));
  d.set_session_id(std::nullopt);
  ScopedEnv p("TOLVAR_NO_SKIP_PERMS", "1");
  EXPECT_EQ(d.command_args(ask()), (std::vector<std::string>{"run", "--continue"}));
}

TEST(OpenCodeDriver, CompleteReturnsTheCleanedTextAndPromptAsLastArgument) {
  FakeBase fake;
  fake.steps(json::array({{{"replay", "opencode-run.txt"}}}));
  const auto r = fake_opencode().complete(ask("", "Fix the bug"));
  EXPECT_EQ(r.text, "|  Read     src/app.ts\n\n|  Write    src/hello.ts\n\nHere is the answer: two files changed.");
  EXPECT_EQ(r.provider, "opencode-cli");
  EXPECT_EQ(r.usage, runtime::TokenUsage{});
  EXPECT_EQ(testing::argv_of(fake.starts().at(0)).back(), "Fix the bug");
}

TEST(OpenCodeDriver, LongPromptTravelsOnStdin) {
  ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "200");
  FakeBase fake;
  fake.steps(json::array({{{"out", "ok"}}}));
  const std::string prompt(500, 'p');
  fake_opencode().complete(ask("", prompt));
  const auto start = fake.starts().at(0);
  EXPECT_EQ(start["stdin"], prompt);
  EXPECT_EQ(testing::argv_of(start).back(), "--dangerously-skip-permissions");
}

TEST(OpenCodeDriver, StreamingSendsToolLines) {
  FakeBase fake;
  fake.steps(json::array({{{"replay", "opencode-run.txt"}}}));
  std::vector<StreamEvent> events;
  const auto r = fake_opencode().complete_streaming(ask(), [&](StreamEvent e) { events.push_back(std::move(e)); });
  EXPECT_EQ(events, (std::vector<StreamEvent>{StreamEvent{StreamEvent::ToolUse{"Read", "src/app.ts", std::nullopt}},
                                              StreamEvent{StreamEvent::ToolUse{"Write", "src/hello.ts", std::nullopt}}}));
  EXPECT_NE(r.text.find("Here is the answer: two files changed."), std::string::npos);
}

TEST(OpenCodeDriver, StreamingFailureAnswersWithTheTranscriptOrRerunsOnce) {
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "1");
  FakeBase fake;
  fake.steps(json::array({{{"out", "partial answer"}}, {{"sleep", 30}}}));
  EXPECT_EQ(fake_opencode().complete_streaming(ask(), [](StreamEvent) {}).text, "partial answer\n");
  EXPECT_EQ(fake.starts().size(), 1u);

  fake.steps(json::array({{{"out", "  "}}, {{"err", "boom"}}, {{"exit", 4}}}));
  EXPECT_THROW(fake_opencode().complete_streaming(ask(), [](StreamEvent) {}), runtime::RuntimeError);
  EXPECT_EQ(fake.starts().size(), 3u);
}

TEST(OpenCodeDriver, CloneDropsSessionAndContinue) {
  OpenCodeDriver d = fake_opencode();
  d.set_session_id("s");
  d.set_continue(true);
  d.set_workspace("/srv");
  const auto clone = d.boxed_clone();
  const auto* c = dynamic_cast<const OpenCodeDriver*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->settings().session_id);
  EXPECT_FALSE(c->settings().continue_last);
  EXPECT_EQ(c->settings().workspace, std::filesystem::path("/srv"));
}

class OpenCodeLogin : public ::testing::Test {
 protected:
  void write_auth(const std::string& content) {
    std::filesystem::create_directories(fake.dir() / ".local/share/opencode");
    std::ofstream(fake.dir() / ".local/share/opencode/auth.json") << content;
  }
  FakeBase fake;
  ScopedEnv home{"HOME", fake.dir().string()};
  ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
  OpenCodeDriver driver = fake_opencode();
};

TEST_F(OpenCodeLogin, CredentialsFileDecidesWhenItIsAnObject) {
  write_auth(R"({"anthropic":{"type":"api","key":"sk-secret"}})");
  EXPECT_EQ(driver.probe_auth(), AuthStatus::LoggedIn);
  write_auth("{}");
  EXPECT_EQ(driver.probe_auth(), AuthStatus::NotLoggedIn);
  EXPECT_TRUE(fake.starts().empty());
  for (const char* unusable : {"[1]", "{broken"}) {
    write_auth(unusable);
    fake.steps(json::array({{{"out", "2 credentials"}}}));
    EXPECT_EQ(driver.probe_auth(), AuthStatus::LoggedIn) << unusable;
  }
  EXPECT_EQ(testing::argv_of(fake.starts().at(0)), (std::vector<std::string>{"auth", "list"}));
}

TEST_F(OpenCodeLogin, EmptyXdgDataHomeIsIgnored) {
  ScopedEnv empty("XDG_DATA_HOME", "");
  write_auth(R"({"openai":{}})");
  EXPECT_EQ(driver.probe_auth(), AuthStatus::LoggedIn);
  ScopedEnv elsewhere("XDG_DATA_HOME", (fake.dir() / "xdg").string());
  fake.steps(json::array({{{"out", "No credentials found"}}}));
  EXPECT_EQ(driver.probe_auth(), AuthStatus::NotLoggedIn);
}

TEST_F(OpenCodeLogin, StatusCommandNeedsSuccess) {
  fake.steps(json::array({{{"out", "0 credentials"}}}));
  EXPECT_EQ(driver.probe_auth(), AuthStatus::NotLoggedIn);
  fake.steps(json::array({{{"out", "1 credential"}}, {{"exit", 1}}}));
  EXPECT_EQ(driver.probe_auth(), AuthStatus::Unknown);
  fake.steps(json::array({{{"out", "nothing here"}}}));
  EXPECT_EQ(driver.probe_auth(), AuthStatus::Unknown);
}

}  // namespace
}  // namespace tolvar::host
