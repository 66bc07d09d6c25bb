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
  ScopedEnv on("TOLVAR_SKIP_PERMS", nullptr);
  ScopedEnv off("TOLVAR_NO_SKIP_PERMS", nullptr);
  OpenCodeDriver d = fake_opencode();
  EXPECT_EQ(d.command_args(ask("anthropic/claude-sonnet-4")),
            (std::vector<std::string>{"run", "--model", "anthropic/claude-sonnet-4"}));
  EXPECT_EQ(d.command_args(ask("gpt-5")), (std::vector<std::string>{"run"}));
  EXPECT_EQ(d.command_args(ask(" a/b ")), (std::vector<std::string>{"run", "--model", " a/b "}));
  d.set_session_id("ses_1");
  EXPECT_EQ(d.command_args(ask()), (std::vector<std::string>{"run"}));
  d.set_continue(true);
  EXPECT_EQ(d.command_args(ask()), (std::vector<std::string>{"run", "--session", "ses_1"}));
  d.set_session_id(std::nullopt);
  EXPECT_EQ(d.command_args(ask()), (std::vector<std::string>{"run", "--continue"}));
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", "1");
  EXPECT_EQ(d.command_args(ask()), (std::vector<std::string>{"run", "--dangerously-skip-permissions", "--continue"}));
  runtime::CompletionRequest read_only = ask();
  read_only.read_only = true;
  EXPECT_EQ(d.command_args(read_only), (std::vector<std::string>{"run", "--continue"}));
}

// The permissions travel in the configuration the CLI reads from its
// environment, merged into what the user put there; what would be asked is
// denied, and a read-only call can neither edit nor run anything.
TEST(OpenCodeDriver, PermissionsTravelInTheConfigurationVariable) {
  ScopedEnv on("TOLVAR_SKIP_PERMS", nullptr);
  ScopedEnv own("OPENCODE_CONFIG_CONTENT", R"({"model":"stub/m","permission":{"edit":"ask"}})");
  FakeBase fake;
  fake.steps(json::array({{{"out", "ok"}}}));
  fake_opencode().complete(ask("", "write it"));
  runtime::CompletionRequest read_only = ask("", "which words?");
  read_only.read_only = true;
  fake_opencode().complete(read_only);
  const auto starts = fake.starts();
  ASSERT_EQ(starts.size(), 2u);
  const json governed = json::parse(starts[0]["opencode_config"].get<std::string>());
  EXPECT_EQ(governed["model"], "stub/m");
  EXPECT_EQ(governed["permission"]["edit"], "allow");
  EXPECT_EQ(governed["permission"]["bash"]["*"], "allow");
  EXPECT_EQ(governed["permission"]["bash"]["*rm -rf*"], "deny");
  EXPECT_EQ(governed["permission"]["bash"]["git push*"], "deny");
  for (const char* asked : {"external_directory", "doom_loop", "webfetch"})
    EXPECT_EQ(governed["permission"][asked], "deny") << asked;
  EXPECT_EQ(governed["agent"]["title"]["disable"], true);
  const json reading = json::parse(starts[1]["opencode_config"].get<std::string>());
  EXPECT_EQ(reading["permission"]["edit"], "deny");
  EXPECT_EQ(reading["permission"]["bash"], "deny");
  // The explicit bypass leaves the user's permissions alone.
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", "1");
  fake_opencode().complete(ask("", "write it"));
  const json bypassed = json::parse(fake.starts().at(2)["opencode_config"].get<std::string>());
  EXPECT_EQ(bypassed["permission"], json({{"edit", "ask"}}));
  EXPECT_EQ(bypassed["model"], "stub/m");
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
  EXPECT_EQ(testing::argv_of(start).back(), "run");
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
