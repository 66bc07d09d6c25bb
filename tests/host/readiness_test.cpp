#include "host/readiness.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_base.hpp"
#include "host/claude.hpp"
#include "host/codex.hpp"
#include "host/opencode.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host {
namespace {

using nlohmann::json;
using testing::FakeBase;
using testing::ScopedEnv;
using testing::fake_bin;

// What the three CLIs print with a fresh, empty home (codex-cli 0.177,
// Claude Code 2.1, opencode 1.19), as the fakes replay it.
const json kCodexStatus = json::array({json{{"err", "Not logged in"}}, json{{"exit", 1}}});
const json kCodexRefusal = json::array({json{{"err", "Reading additional input from stdin..."}},
                                        json{{"err", "Error: Not logged in. Run `codex login` or set CODEX_API_KEY."}},
                                        json{{"err", ""}}, json{{"err", "Stack backtrace:"}},
                                        json{{"err", "   0: <unknown>"}}, json{{"exit", 1}}});
const json kClaudeStatus =
    json::array({json{{"out", R"({"loggedIn": false, "authMethod": "none", "apiProvider": "firstParty"})"}},
                 json{{"exit", 1}}});
const json kClaudeRefusal = json::array(
    {json{{"out", R"({"type":"system","subtype":"init","session_id":"s1","model":"claude-opus-5-6"})"}},
     json{{"out",
           R"({"type":"assistant","message":{"role":"assistant","model":"<synthetic>","content":[{"type":"text","text":"Not logged in · Please run /login"}]},"session_id":"s1","error":"authentication_failed"})"}},
     json{{"out",
           R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login","session_id":"s1","api_error":"no_credential"})"}},
     json{{"exit", 1}}});
const json kOpenCodeList =
    json::array({json{{"out", "┌  Credentials ~/.local/share/opencode/auth.json"}}, json{{"out", "│"}},
                 json{{"out", "└  0 credentials"}}});

// A fresh home with no login of any base, and none of their login variables.
class ReadinessCheck : public ::testing::Test {
 protected:
  test_support::TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv data_{"XDG_DATA_HOME", (home_.path() / ".local/share").c_str()};
  ScopedEnv codex_home_{"CODEX_HOME", nullptr};
  ScopedEnv claude_dir_{"CLAUDE_CONFIG_DIR", nullptr};
  ScopedEnv openai_{"OPENAI_API_KEY", nullptr};
  ScopedEnv anthropic_{"ANTHROPIC_API_KEY", nullptr};
  ScopedEnv token_{"ANTHROPIC_AUTH_TOKEN", nullptr};
  ScopedEnv oauth_{"CLAUDE_CODE_OAUTH_TOKEN", nullptr};
  FakeBase fake_;
};

ReadinessOutcome check(const HostDriver& driver, std::chrono::nanoseconds bound = std::chrono::seconds(60)) {
  return check_readiness(driver, driver.probe_auth(), bound);
}

TEST_F(ReadinessCheck, ABaseThatRefusesIsReportedInItsOwnWords) {
  const struct {
    const char* name;
    std::unique_ptr<HostDriver> driver;
    json steps;
    std::string words;
  } cases[] = {
      {"codex", std::make_unique<CodexDriver>(fake_bin("codex"), "exec", std::chrono::seconds(120)),
       json{{"login", kCodexStatus}, {"exec", kCodexRefusal}},
       "Error: Not logged in. Run `codex login` or set CODEX_API_KEY."},
      {"claude", std::make_unique<ClaudeCodeDriver>(fake_bin("claude"), "--print", std::chrono::seconds(120)),
       json{{"auth", kClaudeStatus}, {"*", kClaudeRefusal}}, "Not logged in · Please run /login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.steps(c.steps);
    const ReadinessOutcome outcome = check(*c.driver);
    EXPECT_EQ(outcome.state, Readiness::Refused);
    EXPECT_EQ(outcome.auth, AuthStatus::NotLoggedIn);
    EXPECT_NE(outcome.words.find(c.words), std::string::npos) << outcome.words;
    // Only what the base said about the failure: no stack, no stdin notice.
    EXPECT_EQ(outcome.words.find("Stack backtrace"), std::string::npos) << outcome.words;
    EXPECT_EQ(outcome.words.find("Reading additional input"), std::string::npos) << outcome.words;
  }
}

// OpenCode with no stored credential still answers on a model that needs no
// login: the status word alone never refuses the run.
TEST_F(ReadinessCheck, ABaseNotLoggedInThatAnswersIsReady) {
  const OpenCodeDriver driver(fake_bin("opencode"), std::chrono::seconds(120));
  fake_.steps(json{{"auth", kOpenCodeList}, {"run", json::array({json{{"reply", "OK"}}})}});
  const ReadinessOutcome outcome = check(driver);
  EXPECT_EQ(outcome.state, Readiness::Ready);
  EXPECT_EQ(outcome.auth, AuthStatus::NotLoggedIn);
}

// A base that keeps retrying ends at the bound with the last thing it said.
TEST_F(ReadinessCheck, ABaseThatNeverAnswersEndsAtTheBoundWithItsLastWords) {
  const CodexDriver driver(fake_bin("codex"), "exec", std::chrono::seconds(120));
  const std::string notice = "Reconnecting... 2/5 (stream disconnected before completion: error sending request)";
  fake_.steps(json{{"login", kCodexStatus},
                   {"exec", json::array({json{{"out", R"({"type":"thread.started","thread_id":"t1"})"}},
                                         json{{"out", R"({"type":"turn.started"})"}},
                                         json{{"out", json{{"type", "error"}, {"message", notice}}.dump()}},
                                         json{{"sleep", 300}}})}});
  const auto started = std::chrono::steady_clock::now();
  const ReadinessOutcome outcome = check(driver, std::chrono::milliseconds(1500));
  EXPECT_EQ(outcome.state, Readiness::NoAnswer);
  EXPECT_EQ(outcome.words, notice);
  // The bound ended the call: nowhere near the fake's own five minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

// A login-status command that outlives its time-out (a CLI that starts slowly
// on a loaded machine) neither passes nor fails the base: the short call
// decides, as it would for "not logged in".
TEST_F(ReadinessCheck, AStatusCommandThatDoesNotAnswerInTimeLeavesTheShortCallToDecide) {
  ScopedEnv probe_secs("TOLVAR_AUTH_PROBE_SECS", "1");
  const json silent_status = json::array({json{{"sleep", 300}}});
  const struct {
    const char* name;
    std::unique_ptr<HostDriver> driver;
    const char* status;  // the status command's first word
    json steps;
    Readiness state;
    std::string words;
  } cases[] = {
      {"claude refuses", std::make_unique<ClaudeCodeDriver>(fake_bin("claude"), "--print", std::chrono::seconds(120)), "auth",
       json{{"auth", silent_status}, {"*", kClaudeRefusal}}, Readiness::Refused, "Not logged in · Please run /login"},
      {"codex refuses", std::make_unique<CodexDriver>(fake_bin("codex"), "exec", std::chrono::seconds(120)), "login",
       json{{"login", silent_status}, {"exec", kCodexRefusal}}, Readiness::Refused,
       "Error: Not logged in. Run `codex login` or set CODEX_API_KEY."},
      {"opencode answers", std::make_unique<OpenCodeDriver>(fake_bin("opencode"), std::chrono::seconds(120)), "auth",
       json{{"auth", silent_status}, {"run", json::array({json{{"reply", "OK"}}})}}, Readiness::Ready, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.steps(c.steps);
    const std::size_t before = fake_.starts().size();
    const AuthStatus auth = c.driver->probe_auth();
    EXPECT_EQ(auth, AuthStatus::NoAnswer);
    const ReadinessOutcome outcome = check_readiness(*c.driver, auth, std::chrono::seconds(60));
    EXPECT_EQ(outcome.state, c.state) << outcome.words;
    EXPECT_EQ(outcome.auth, AuthStatus::NoAnswer);
    if (!c.words.empty()) {
      EXPECT_NE(outcome.words.find(c.words), std::string::npos) << outcome.words;
    }
    // The status command was asked first, then the short call (Codex's
    // streaming call falls back to a plain one when it fails).
    const std::vector<json> starts = fake_.starts();
    ASSERT_GE(starts.size(), before + 2);
    EXPECT_EQ(testing::argv_of(starts[before]).front(), c.status) << starts[before].dump();
  }
}

// The user's stop ends a short call that would otherwise wait out the whole
// bound: the call's child is gone, and the check decides nothing.
TEST_F(ReadinessCheck, AShortCallTheCallerStopsEndsAtOnceAndDecidesNothing) {
  const ClaudeCodeDriver driver(fake_bin("claude"), "--print", std::chrono::seconds(120));
  fake_.steps(json{{"auth", kClaudeStatus}, {"*", json::array({json{{"sleep", 300}}})}});
  std::stop_source stop;
  std::optional<ReadinessOutcome> outcome;
  std::jthread check_thread([&] {
    outcome = check_readiness(driver, AuthStatus::NotLoggedIn, std::chrono::hours(1), stop.get_token());
  });
  // The short call has started and hangs.
  ASSERT_TRUE(test_support::eventually([&] { return !fake_.starts().empty(); }));
  EXPECT_TRUE(fake_.any_running());
  stop.request_stop();
  check_thread.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->state, Readiness::Cancelled);
  EXPECT_EQ(outcome->auth, AuthStatus::NotLoggedIn);
  // Ended and reaped, with nothing it started left behind.
  EXPECT_FALSE(fake_.any_running());
  // A stop requested before the check starts makes no call at all.
  const std::size_t calls = fake_.starts().size();
  EXPECT_EQ(check_readiness(driver, AuthStatus::NotLoggedIn, std::chrono::hours(1), stop.get_token()).state,
            Readiness::Cancelled);
  EXPECT_EQ(fake_.starts().size(), calls);
}

TEST_F(ReadinessCheck, ALoggedInBaseIsReadyWithoutACallAndAnUnknownOneIsUnchecked) {
  const ClaudeCodeDriver claude(fake_bin("claude"), "--print", std::chrono::seconds(120));
  {
    ScopedEnv key("ANTHROPIC_API_KEY", "sk-test");
    EXPECT_EQ(check(claude), (ReadinessOutcome{Readiness::Ready, AuthStatus::LoggedIn, ""}));
  }
  // A status command that names no state decides nothing, and calls nothing.
  fake_.steps(json{{"auth", json::array({json{{"out", "usage: claude auth <command>"}}})}});
  EXPECT_EQ(check(claude), (ReadinessOutcome{Readiness::Unchecked, AuthStatus::Unknown, ""}));
  for (const json& start : fake_.starts()) EXPECT_EQ(testing::argv_of(start).front(), "auth") << start.dump();
}

TEST(BaseWords, KeepsTheFailureLinesOnly) {
  EXPECT_EQ(base_words("host process: `codex` exited with code 1: Reading prompt from stdin...\n"
                       "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.\n\nStack backtrace:\n  0: x\n"),
            "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.");
  EXPECT_EQ(base_words("host process: `claude` exited with code 1 — `claude` said: Not logged in · Please run /login"),
            "Not logged in · Please run /login");
  EXPECT_EQ(base_words("  \n\n"), "");
  const std::string long_text(2000, 'x');
  EXPECT_EQ(base_words(long_text).size(), 600u);
}

}  // namespace
}  // namespace tolvar::host
