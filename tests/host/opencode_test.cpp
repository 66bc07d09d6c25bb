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

// Every run asks for OpenCode's error log on standard error: without it the
// CLI says nothing when it cannot reach a model.
TEST(OpenCodeDriver, Arguments) {
  ScopedEnv on("TOLVAR_SKIP_PERMS", nullptr);
  ScopedEnv off("TOLVAR_NO_SKIP_PERMS", nullptr);
  OpenCodeDriver d = fake_opencode();
  const auto with_log = [](std::vector<std::string> args) {
    args.insert(args.end(), {"--print-logs", "--log-level", "ERROR"});
    return args;
  };
  EXPECT_EQ(d.command_args(ask("anthropic/claude-sonnet-4")),
            with_log({"run", "--model", "anthropic/claude-sonnet-4"}));
  EXPECT_EQ(d.command_args(ask("gpt-5")), with_log({"run"}));
  EXPECT_EQ(d.command_args(ask(" a/b ")), with_log({"run", "--model", " a/b "}));
  d.set_session_id("ses_1");
  EXPECT_EQ(d.command_args(ask()), with_log({"run"}));
  d.set_continue(true);
  EXPECT_EQ(d.command_args(ask()), with_log({"run", "--session", "ses_1"}));
  d.set_session_id(std::nullopt);
  EXPECT_EQ(d.command_args(ask()), with_log({"run", "--continue"}));
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", "1");
  EXPECT_EQ(d.command_args(ask()), with_log({"run", "--dangerously-skip-permissions", "--continue"}));
  runtime::CompletionRequest read_only = ask();
  read_only.read_only = true;
  EXPECT_EQ(d.command_args(read_only), with_log({"run", "--continue"}));
}

// OpenCode's log lines as opencode 1.19 prints them (`--print-logs
// --log-level ERROR`): offline with an empty home, and with its model on a
// port that refuses.
TEST(OpenCodeLog, AnErrorLineSaysItsMessageItsErrorAndTheModel) {
  const struct {
    const char* line;
    std::optional<std::string> words;
  } cases[] = {
      {R"log(timestamp=2026-12-29T06:04:35.378Z level=ERROR run=1225c4fc message="stream error" providerID=opencode )log"
       R"log(modelID=big-pickle session.id=ses_1 small=false agent=build mode=primary )log"
       R"log(error.error="TypeError: getaddrinfo ENOTFOUND opencode.ai")log",
       "opencode/big-pickle: stream error: TypeError: getaddrinfo ENOTFOUND opencode.ai"},
      {R"log(timestamp=2026-12-29T06:05:34.765Z level=ERROR run=47c4bb32 message="stream error" providerID=stub )log"
       R"log(modelID=m session.id=ses_2 small=false agent=build mode=primary error.error="AI_APICallError: Cannot )log"
       R"log(connect to API: ECONNREFUSED: Unable to connect. Is the computer able to access the url? (cause: )log"
       R"log(TypeError: ECONNREFUSED: Unable to connect. Is the computer able to access the url?)")log",
       "stub/m: stream error: AI_APICallError: Cannot connect to API: ECONNREFUSED: Unable to connect. Is the "
       "computer able to access the url?"},
      {R"log(timestamp=2026-12-29T06:04:34.674Z level=ERROR run=1225c4fc message="Failed to fetch models.dev" )log"
       R"log(cause="Cause([Fail(HttpClientError: Transport error (GET https://models.opencode.ai/api.json))])")log",
       "Failed to fetch models.dev"},
      {R"log(timestamp=2026-12-29T06:04:37.351Z level=WARN run=1225c4fc message="background dependency install )log"
       R"log(failed" dir=/home/u/.config/opencode)log",
       std::nullopt},
      {R"log(timestamp=2026-12-29T06:04:37.351Z level=ERROR message="say \"no\" twice" error=plain)log",
       R"log(say "no" twice: plain)log"},
      {"> build \u00b7 big-pickle", std::nullopt},
      {"level=ERROR message=\"not a log line\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(opencode_log_words(c.line), c.words) << c.line;
}

// A streaming call hands OpenCode's error log lines on as warnings while it
// waits, and only those.
TEST(OpenCodeDriver, ItsErrorLogComesAsWarningsWhileTheCallWaits) {
  FakeBase fake;
  fake.steps(json::array(
      {{{"err", "> build \u00b7 m"}},
       {{"log", R"(timestamp=2026-12-29T06:05:34.765Z level=ERROR message="stream error" providerID=stub modelID=m )"
                R"(error.error="AI_APICallError: Cannot connect to API: ECONNREFUSED")"}},
       {{"out", "ok"}}}));
  std::vector<std::string> warnings;
  const auto response = fake_opencode().complete_streaming(ask(), [&](StreamEvent event) {
    if (const auto* warning = std::get_if<StreamEvent::Warning>(&event.value)) warnings.push_back(warning->text);
  });
  EXPECT_EQ(response.text, "ok");
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"stub/m: stream error: AI_APICallError: Cannot connect to API: ECONNREFUSED"}));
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
  EXPECT_EQ(testing::argv_of(start), (std::vector<std::string>{"run", "--print-logs", "--log-level", "ERROR"}));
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
