#include "host/codex.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <fstream>

#include "core/text.hpp"
#include "fake_base.hpp"

namespace tolvar::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using runtime::CompletionRequest;
using runtime::StreamEvent;
using testing::FakeBase;
using testing::ScopedEnv;
using testing::fake_bin;
using testing::ask;

// Returns a new driver by value, so settings changed in one test cannot reach another. Tests that
// depend on a different timeout or subcommand construct their own.
CodexDriver fake_codex() { return CodexDriver(fake_bin("codex"), "exec", std::chrono::seconds(120)); }

TEST(CodexDriver, Identity) {
  const CodexDriver d = fake_codex();
  EXPECT_EQ(d.id(), "codex");
  EXPECT_EQ(d.display_name(), "Codex CLI");
  EXPECT_EQ(d.install_hint(), "npm install -g @openai/codex");
  EXPECT_EQ(d.login_hint(), "codex login");
  EXPECT_TRUE(d.runtime_flag());
  EXPECT_FALSE(d.is_offline());
  EXPECT_EQ(d.capabilities(), (runtime::BrainCapabilities{true, true, true, false}));
}

TEST(CodexDriver, ArgumentsInOrder) {
  // Both switches are overridden first, because a value of 1 inherited from the surrounding shell
  // would change the argument lists compared below.
  ScopedEnv on("TOLVAR_SKIP_PERMS", nullptr);
  ScopedEnv off("TOLVAR_NO_SKIP_PERMS", nullptr);
  CodexDriver d = fake_codex();
  // Codex's own sandbox stays on by default; no approval is asked, nobody would answer.
  const std::vector<std::string> base = {"exec", "--skip-git-repo-check", "--sandbox", "workspace-write",
                                         "--color", "never", "--json"};
  std::vector<std::string> expected = base;
  expected.insert(expected.end(), {"--model", "gpt-5-codex"});
  EXPECT_EQ(d.command_args(ask("gpt-5-codex")), expected);
  d.set_continue(true);
  expected = base;
  // The resume words must directly follow the base options and precede the model. The model is
  // trimmed on the way, so " o3 " arrives as "o3".
  expected.insert(expected.end(), {"resume", "--last", "--model", "o3"});
  EXPECT_EQ(d.command_args(ask(" o3 ")), expected);
  // A session id leaves the arguments unchanged: continuing still goes through --last.
  d.set_session_id("ignored");
  EXPECT_EQ(d.command_args(ask(" o3 ")), expected);
  // Only the exact text "1" counts. Unlike a model name, the value is not trimmed, so " 1" leaves
  // the sandbox arguments in place.
  for (const char* not_one : {"true", "0", " 1"}) {
    ScopedEnv p("TOLVAR_SKIP_PERMS", not_one);
    EXPECT_EQ(d.base_args(), base) << not_one;
  }
  // Only the explicit setting turns the bypass on, never for a read-only call.
  ScopedEnv bypass("TOLVAR_SKIP_PERMS", "1");
  EXPECT_EQ(d.base_args().back(), "--dangerously-bypass-approvals-and-sandbox");
  // The bypass variable is still 1 here, so this shows that a read-only request overrides it.
  EXPECT_EQ(d.base_args(true), (std::vector<std::string>{"exec", "--skip-git-repo-check", "--sandbox", "read-only",
                                                         "--color", "never", "--json"}));
  // With both variables set to 1 the refusal wins, and the arguments return to the plain base
  // list.
  ScopedEnv refuse("TOLVAR_NO_SKIP_PERMS", "1");
  EXPECT_EQ(d.base_args(), base);
}

TEST(CodexDriver, ReadOnlyCallRunsInTheReadOnlySandbox) {
  FakeBase fake;
  fake.steps(json::array({{{"replay", "codex-exec.jsonl"}}}));
  runtime::CompletionRequest request = ask("", "which words?");
  request.read_only = true;
  fake_codex().complete(request);
  const auto argv = testing::argv_of(fake.starts().at(0));
  const auto sandbox = std::find(argv.begin(), argv.end(), "--sandbox");
  // Must be fatal: stepping past the end iterator on the next line would be undefined behaviour if
  // the flag were absent.
  ASSERT_NE(sandbox, argv.end());
  EXPECT_EQ(*std::next(sandbox), "read-only");
}

TEST(CodexModelArgs, Table) {
  // Recognition ignores case, but the name is passed on with its case kept and its outer spaces
  // removed. "code" falls short of "codex" and gets no flag, as do other vendors' names and the
  // empty string.
  const struct {
    const char* model;
    std::vector<std::string> args;
  } cases[] = {{"GPT-4.1", {"--model", "GPT-4.1"}}, {" o3 ", {"--model", "o3"}}, {"O4-mini", {"--model", "O4-mini"}},
               {"codex-mini", {"--model", "codex-mini"}}, {"code", {}}, {"claude-sonnet-4", {}}, {"sonnet", {}}, {"", {}}};
  for (const auto& c : cases) EXPECT_EQ(codex_model_args(c.model), c.args) << c.model;
}

TEST(CodexOutput, UsageAndAgentText) {
  // Mixes a CRLF ending, a line that is not JSON, and a last line without a newline; none of them
  // may stop the later events from being read.
  const std::string out =
      "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"A\"}}\r\n"
      "noise\n"
      "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":1,\"cached_input_tokens\":-4,\"output_tokens\":2.5}}\n"
      "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"B\"}}\n"
      "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":100,\"cached_input_tokens\":20,\"output_tokens\":7,"
      "\"reasoning_output_tokens\":3}}";
  EXPECT_EQ(codex_agent_text(out), "A\nB");
  // The figures come from the last turn: 100 + 20 cached gives 120 input, 7 + 3 reasoning gives 10
  // output. Adding the first turn's input of 1 would give 121.
  EXPECT_EQ(codex_usage(out), (runtime::TokenUsage{120, 10}));
  // The sum is clamped at the 32-bit maximum; plain wrapping of 4294967295 + 9 would report 8.
  EXPECT_EQ(codex_usage("{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":4294967295,\"cached_input_tokens\":9}}").input,
            4294967295u);
}

TEST(CodexDriver, CompleteRunsExecWithPromptOnStdin) {
  FakeBase fake;
  fake.steps(json::array({{{"replay", "codex-exec.jsonl"}}}));
  CodexDriver d = fake_codex();
  d.set_workspace(fake.dir());
  const auto r = d.complete(ask("gpt-5-codex", "Write hello"));
  EXPECT_EQ(r.text, "Hello");
  EXPECT_EQ(r.provider, "codex-cli");
  EXPECT_EQ(r.model, "gpt-5-codex");
  EXPECT_EQ(r.usage, (runtime::TokenUsage{120, 10}));
  const auto start = fake.starts().at(0);
  EXPECT_EQ(start["stdin"], "Write hello");
  // The model being the last argument also shows that the prompt is not appended to the command
  // line; it travels on stdin alone.
  EXPECT_EQ(testing::argv_of(start).back(), "gpt-5-codex");
  // Both sides are canonicalised because a temporary directory may be reached through a symbolic
  // link, which would make equal directories compare as different paths.
  EXPECT_EQ(std::filesystem::canonical(start["cwd"].get<std::string>()), std::filesystem::canonical(fake.dir()));
}

TEST(CodexDriver, ReplyFallsBackToWholeOutput) {
  FakeBase fake;
  CodexDriver d = fake_codex();
  // Output with no events in it is taken whole as the reply.
  fake.steps(json::array({{{"out", "plain answer"}}}));
  EXPECT_EQ(d.complete(ask()).text, "plain answer");
  fake.steps(json::array({{{"out", "   "}}}));
  EXPECT_EQ(d.complete(ask()).text, "");
  // An event stream that carried no message is a blank reply, never the stream.
  const std::string events =
      "{\"type\":\"thread.started\",\"thread_id\":\"t1\"}\n"
      "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"  \"}}\n"
      "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":3,\"output_tokens\":0}}\n";
  fake.steps(json::array({{{"out", events}}}));
  // Trimmed before comparing, so the test requires a blank reply without fixing how many spaces
  // survive.
  EXPECT_EQ(text::trim(d.complete(ask()).text), "");
  fake.steps(json::array({{{"out", events}}}));
  EXPECT_EQ(text::trim(d.complete_streaming(ask(), [](runtime::StreamEvent) {}).text), "");
}

TEST(CodexDriver, StreamingSendsEvents) {
  FakeBase fake;
  fake.steps(json::array({{{"replay", "codex-exec.jsonl"}}}));
  std::vector<StreamEvent> events;
  const auto r = fake_codex().complete_streaming(ask(), [&](StreamEvent e) { events.push_back(std::move(e)); });
  EXPECT_EQ(r.text, "Hello");
  EXPECT_EQ(r.usage, (runtime::TokenUsage{120, 10}));
  // Fatal on a wrong count, since the checks below index the vector. The order matters too: both
  // tool uses come before the text.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (StreamEvent{StreamEvent::ToolUse{"Bash", "bash -lc ls", std::nullopt}}));
  EXPECT_EQ(events[1], (StreamEvent{StreamEvent::ToolUse{"Write", "src/main.ts", runtime::FileEdit{"src/main.ts", "", "export {};\n"}}}));
  EXPECT_EQ(events[2], (StreamEvent{StreamEvent::Text{"Hello"}}));
}

TEST(CodexDriver, StreamingFailureAfterAnAnswerIsSalvagedWithoutRerun) {
  // The one-second idle limit ends the run during the 30-second sleep, long before the driver's
  // own 120-second limit.
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "1");
  FakeBase fake;
  fake.steps(json::array({{{"out", R"({"type":"item.completed","item":{"type":"agent_message","text":"Partial"}})"}},
                          {{"sleep", 30}}}));
  const auto r = fake_codex().complete_streaming(ask(), [](StreamEvent) {});
  EXPECT_EQ(r.text, "Partial");
  // A single start proves that the text already received was returned instead of asking again.
  EXPECT_EQ(fake.starts().size(), 1u);
}

TEST(CodexDriver, StreamingFailureBeforeAnyAnswerRunsCompleteOnce) {
  FakeBase fake;
  fake.steps(json::array({{{"err", "rate limited"}}, {{"exit", 1}}}));
  CodexDriver d(fake_bin("codex"), "exec", std::chrono::seconds(120));
  try {
    d.complete_streaming(ask(), [](StreamEvent) {});
    // Reached only if nothing was thrown; without it, a call that wrongly succeeds would skip the
    // checks in the handler.
    ADD_FAILURE() << "no error";
  } catch (const runtime::RuntimeError& e) {
    EXPECT_EQ(e.kind(), runtime::RuntimeError::Kind::HostProcess);
    EXPECT_STREQ(e.what(), ("host process: `" + fake_bin("codex") + "` exited with code 1: rate limited").c_str());
  }
  // One start for the streaming attempt and one for the fallback. The fallback fails as well, and
  // is not tried again.
  EXPECT_EQ(fake.starts().size(), 2u);
}

// A base that fails at once in words that say "timed out" has not timed out
// on our clock: the failure is the base's, with its words.
TEST(CodexDriver, ABaseThatSaysTimedOutFailsWithItsWordsNotAsATimeout) {
  FakeBase fake;
  fake.steps(json::array({{{"err", "ERROR: stream error: ssl handshake timed out"}}, {{"exit", 1}}}));
  // Both entry points must classify the failure alike, although streaming first passes through its
  // fallback.
  for (const bool streaming : {false, true}) {
    try {
      if (streaming) fake_codex().complete_streaming(ask(), [](runtime::StreamEvent) {});
      else fake_codex().complete(ask());
      ADD_FAILURE() << "no error";
    } catch (const runtime::RuntimeError& e) {
      EXPECT_EQ(e.kind(), runtime::RuntimeError::Kind::HostProcess) << e.what();
      EXPECT_NE(std::string(e.what()).find("ssl handshake timed out"), std::string::npos) << e.what();
    }
  }
}

TEST(CodexDriver, TimeoutBecomesTimeoutError) {
  FakeBase fake;
  fake.steps(json::array({{{"sleep", 30}}}));
  CodexDriver d(fake_bin("codex"), "exec", std::chrono::seconds(1));
  try {
    d.complete(ask());
    ADD_FAILURE() << "no error";
  } catch (const runtime::RuntimeError& e) {
    EXPECT_EQ(e.kind(), runtime::RuntimeError::Kind::Timeout);
    // The error carries the configured limit of 1 second, not the 30 seconds the program would
    // have slept.
    EXPECT_EQ(e.secs(), 1u);
  }
}

TEST(CodexDriver, CloneKeepsProgramAndWorkspaceButNotContinue) {
  // "run" and 42 seconds differ from the values used elsewhere here, so a clone rebuilt from those
  // would be caught.
  CodexDriver d(fake_bin("codex"), "run", std::chrono::seconds(42));
  d.set_workspace("/tmp");
  // Switched on before cloning; otherwise the final check could pass without the clone having
  // dropped anything.
  d.set_continue(true);
  const auto clone = d.boxed_clone();
  const auto* c = dynamic_cast<const CodexDriver*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->settings().binary, fake_bin("codex"));
  EXPECT_EQ(c->exec_subcommand(), "run");
  EXPECT_EQ(c->settings().workspace, std::filesystem::path("/tmp"));
  EXPECT_EQ(c->settings().timeout, std::chrono::seconds(42));
  EXPECT_FALSE(c->settings().continue_last);
}

// Isolates login checks from the machine's real credentials. Member order matters: the home
// override needs the fake's directory, so the fake is declared first, and reverse destruction ends
// the overrides before the fake goes away.
class CodexLogin : public ::testing::Test {
 protected:
  FakeBase fake;
  ScopedEnv home{"HOME", fake.dir().string()};
  ScopedEnv key{"OPENAI_API_KEY", nullptr};
  ScopedEnv codex_home{"CODEX_HOME", nullptr};
  CodexDriver driver = fake_codex();
};

TEST_F(CodexLogin, ApiKeyWinsWithoutStartingAnything) {
  ScopedEnv k("OPENAI_API_KEY", "sk-test");
  EXPECT_EQ(driver.probe_auth(), AuthStatus::LoggedIn);
  EXPECT_TRUE(fake.starts().empty());
}

TEST_F(CodexLogin, CredentialFileInCodexHomeOrDefaultHome) {
  std::filesystem::create_directories(fake.dir() / ".codex");
  std::ofstream(fake.dir() / ".codex" / "auth.json") << "{}";
  EXPECT_EQ(driver.probe_auth(), AuthStatus::LoggedIn);
  // CODEX_HOME elsewhere: the default home's file is not consulted.
  std::filesystem::create_directories(fake.dir() / "other");
  ScopedEnv ch("CODEX_HOME", (fake.dir() / "other").string());
  fake.steps(json::array({{{"out", "Not logged in"}}}));
  EXPECT_EQ(driver.probe_auth(), AuthStatus::NotLoggedIn);
  // Without a usable credential file, the driver falls back to asking the program itself.
  EXPECT_EQ(testing::argv_of(fake.starts().at(0)), (std::vector<std::string>{"login", "status"}));
  std::filesystem::create_directories(fake.dir() / "other" / "auth.json");  // a directory does not count
  EXPECT_EQ(driver.probe_auth(), AuthStatus::NotLoggedIn);
}

TEST_F(CodexLogin, StatusWords) {
  // Negative wording must be tested first, since "NOT LOGGED IN" contains "logged in" once case is
  // ignored. Stderr counts too: a refusal there outweighs a positive stdout. Unrecognised words
  // give Unknown rather than a guess.
  const struct {
    json steps;
    AuthStatus status;
  } cases[] = {
      {json::array({{{"out", "NOT LOGGED IN"}}, {{"exit", 1}}}), AuthStatus::NotLoggedIn},
      {json::array({{{"out", "Logged in using ChatGPT"}}}), AuthStatus::LoggedIn},
      {json::array({{{"out", "Logged in"}}, {{"err", "not authenticated"}}}), AuthStatus::NotLoggedIn},
      {json::array({{{"out", "hello"}}}), AuthStatus::Unknown},
  };
  for (const auto& c : cases) {
    fake.steps(c.steps);
    EXPECT_EQ(driver.probe_auth(), c.status) << c.steps.dump();
  }
  // A program that cannot be found leaves the login state Unknown; only the full probe reports it
  // as not installed, with the name that was tried.
  CodexDriver missing("tolvar-no-codex", "exec", std::chrono::seconds(5));
  EXPECT_EQ(missing.probe_auth(), AuthStatus::Unknown);
  EXPECT_EQ(missing.probe(), (ProbeOutcome{ProbeOutcome::NotInstalled{"tolvar-no-codex"}}));
}

// Kept apart from a status that could not be read: the readiness check then
// asks the base itself.
TEST_F(CodexLogin, HangingStatusCommandGaveNoAnswerAfterTheProbeTimeout) {
  ScopedEnv secs("TOLVAR_AUTH_PROBE_SECS", "1");
  fake.steps(json::array({{{"sleep", 30}}}));
  EXPECT_EQ(driver.probe_auth(), AuthStatus::NoAnswer);
}

TEST_F(CodexLogin, ProbeReportsVersionThenLogin) {
  // Steps are keyed by first argument here because one probe runs two commands that need different
  // answers.
  fake.steps(json{{"--version", json::array({{{"out", "codex-cli 0.46.0"}}})},
                  {"login", json::array({{{"out", "Logged in using an API key"}}})}});
  EXPECT_EQ(driver.probe(), (ProbeOutcome{ProbeOutcome::Installed{"codex-cli 0.46.0", AuthStatus::LoggedIn}}));
}

}  // namespace
}  // namespace tolvar::host
