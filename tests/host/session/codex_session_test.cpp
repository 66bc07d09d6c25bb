// The Codex session against a scripted app server.

#include <algorithm>

#include <gtest/gtest.h>

#include "fake_base.hpp"
#include "host/capped_run.hpp"
#include "host/session/codex_session.hpp"
#include "host/session/codex_settings.hpp"
#include "host/session/fork_instructions.hpp"
#include "host/version_memory.hpp"

namespace tolvar::host::session {
namespace {

using testing::FakeDir;
using testing::ScopedEnv;
using testing::reply_peer;
using testing::send_peer;

// A sample message of the real app server with some members changed.
std::string send_changed(const std::string& name,
                         std::initializer_list<std::pair<const char*, nlohmann::json>> changes) {
  auto message = testing::codex_peer(name);
  for (const auto& [pointer, value] : changes) message[nlohmann::json::json_pointer(pointer)] = value;
  return "send " + message.dump() + "\n";
}

const std::string kHandshake = R"(
expect method=initialize
send {"id":{{id}},"result":{"userAgent":"fake"}}
expect method=initialized
expect method=thread/start
)" + reply_peer("thread/start reply");

class CodexSessionTest : public ::testing::Test {
 protected:
  ScopedEnv bin_{"TOLVAR_CODEX_BIN", testing::fixture("fake_lines.py")};
  ScopedEnv sandbox_{"TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", "120"};
};

TEST_F(CodexSessionTest, OpensAndRunsATurnWithTextToolsAndUsage) {
  FakeDir fake("== *\n" + kHandshake + "expect method=turn/start\n" + reply_peer("turn/start reply") +
               send_peer("turn/started") + R"(send this line is not JSON
send []
send {}
)" + send_peer("item/agentMessage/delta") + send_changed("item/agentMessage/delta", {{"/params/delta", ""}}) +
               send_changed("item/agentMessage/delta", {{"/params/delta", "lo"}}) +
               send_peer("item/completed commandExecution") + send_peer("item/completed fileChange") +
               send_peer("thread/tokenUsage/updated") + send_peer("turn/completed"));
  auto session = codex::open_codex_session(fake.workspace(), "gpt-5", false);
  EXPECT_EQ(session->session_id(), "th-1");
  session->send_turn("say \"hi\"\nnow");
  const auto events = testing::collect_turn(*session);
  const std::vector<SessionEvent> expected = {
      event::Text{"Hel"},
      event::Text{"lo"},
      event::ToolUse{"Bash", {{"command", "ls"}}},
      event::ToolResult{"a.txt", true},
      event::ToolUse{"Write", {{"file_path", "x.txt"}, {"content", "hi"}}},
      event::ToolResult{"x.txt", true},
      event::ToolUse{"Edit", {{"file_path", "y.txt"}, {"content", "new"}}},
      event::ToolResult{"y.txt", true},
      event::TurnDone{TurnOutcome::completed(), TurnTokens{15, 5}},
  };
  EXPECT_EQ(events, expected);

  const auto input = fake.input();
  ASSERT_GE(input.size(), 4u);
  EXPECT_EQ(input[0],
            R"({"id":1,"method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"tolvar","title":"Tolvar","version":"1.0.40"}}})");
  EXPECT_EQ(input[1], R"({"method":"initialized","params":{}})");
  EXPECT_EQ(input[2], R"({"id":2,"method":"thread/start","params":{"approvalPolicy":"on-request","cwd":")" +
                          fake.workspace().string() + R"(","model":"gpt-5","sandbox":"workspace-write"}})");
  EXPECT_EQ(input[3],
            R"({"id":3,"method":"turn/start","params":{"input":[{"text":"say \"hi\"\nnow","type":"text"}],"threadId":"th-1"}})");
  session->end();
  EXPECT_TRUE(session->exit_status().has_value());
}

// A file-change approval names only its item: the paths come from the item
// the app server announced before asking.
TEST_F(CodexSessionTest, ApprovalsEchoTheIdWithItsJsonType) {
  FakeDir fake("== *\n" + kHandshake + "expect method=turn/start\n" + reply_peer("turn/start reply") +
               send_peer("item/commandExecution/requestApproval") + "expect id=7\n" +
               send_peer("item/started fileChange") + send_peer("item/fileChange/requestApproval") +
               "expect id=req-b\n" + send_peer("turn/completed"));
  auto session = codex::open_codex_session(fake.workspace(), "", true);
  session->send_turn("go");
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::ApprovalRequest{"7", "Bash", "rm -rf build",
                                                                  {{"command", "rm -rf build"}, {"cwd", "/w"}}}));
  session->respond_approval("7", false);
  session->respond_approval("7", false);  // already answered: nothing written
  const nlohmann::json written = {{"file_path", "x.txt"},
                                  {"content", "hi"},
                                  {"changes", nlohmann::json::array({{{"file_path", "x.txt"}, {"content", "hi"}},
                                                                     {{"file_path", "y.txt"}, {"content", "new"}}})}};
  EXPECT_EQ(testing::expect_event(*session),
            SessionEvent(event::ApprovalRequest{"req-b", "Write", "x.txt, y.txt", written}));
  session->respond_approval("req-b", true);
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::TurnDone{TurnOutcome::completed(), std::nullopt}));
  const auto input = fake.input();
  ASSERT_EQ(input.size(), 6u);
  EXPECT_NE(input[2].find(R"("approvalPolicy":"never")"), std::string::npos);
  EXPECT_NE(input[2].find(R"(,"params":{"approvalPolicy")"), std::string::npos);
  EXPECT_EQ(input[2].find(R"("model")"), std::string::npos);
  EXPECT_EQ(input[4], R"({"id":7,"result":{"decision":"accept"}})");
  EXPECT_EQ(input[5], R"({"id":"req-b","result":{"decision":"decline"}})");
}

TEST_F(CodexSessionTest, InterruptIsARequestCarryingTheTurnId) {
  FakeDir fake("== *\n" + kHandshake + "expect method=turn/start\n" + reply_peer("turn/start reply") + R"(expect method=turn/interrupt
send {"id":{{id}},"result":{}}
)" + send_peer("turn/completed interrupted"));
  auto session = codex::open_codex_session(fake.workspace(), "", false);
  session->send_turn("long job");
  session->interrupt();  // waits for the turn id from the reply to turn/start
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::TurnDone{TurnOutcome::interrupted(), std::nullopt}));
  const auto input = fake.input();
  ASSERT_EQ(input.size(), 5u);
  EXPECT_EQ(input[4], R"({"id":4,"method":"turn/interrupt","params":{"threadId":"th-1","turnId":"tu-1"}})");
}

// With no turn requested or running there is nothing to interrupt: nothing
// is written, before the first turn or after one ended, and the next turn
// still runs.
TEST_F(CodexSessionTest, NoInterruptIsWrittenWithoutATurn) {
  FakeDir fake("== *\n" + kHandshake + "expect method=turn/start\n" + reply_peer("turn/start reply") +
               send_peer("turn/started") + send_peer("turn/completed") + "expect method=turn/start\n" +
               send_changed("turn/started", {{"/params/turn/id", "tu-2"}}) +
               send_changed("turn/completed", {{"/params/turn/id", "tu-2"}}));
  auto session = codex::open_codex_session(fake.workspace(), "", false);
  session->interrupt();
  session->send_turn("first");
  EXPECT_EQ(testing::collect_turn(*session).back(),
            SessionEvent(event::TurnDone{TurnOutcome::completed(), std::nullopt}));
  session->interrupt();
  session->send_turn("second");
  EXPECT_EQ(testing::collect_turn(*session).back(),
            SessionEvent(event::TurnDone{TurnOutcome::completed(), std::nullopt}));
  session->end();
  const auto input = fake.input();
  ASSERT_EQ(input.size(), 5u);
  EXPECT_NE(input[3].find(R"("method":"turn/start")"), std::string::npos);
  EXPECT_NE(input[4].find(R"("method":"turn/start")"), std::string::npos);
}

// Offline, the app server reports failed attempts as "error" notifications:
// one it retries is its notice, in its words; one it will not retry ends the
// turn, with or without a "turn/completed".
TEST_F(CodexSessionTest, ErrorWithoutRetryEndsTheTurn) {
  FakeDir fake("== *\n" + kHandshake + "expect method=turn/start\n" + reply_peer("turn/start reply") +
               send_peer("turn/started") + send_peer("error retrying") + send_peer("error") +
               send_peer("turn/completed failed") + "expect method=turn/start\n" +
               send_changed("turn/started", {{"/params/turn/id", "tu-2"}}) +
               send_changed("error", {{"/params/turnId", "tu-2"}, {"/params/error/message", "unauthorized"}}));
  auto session = codex::open_codex_session(fake.workspace(), "", false);
  session->send_turn("first");
  EXPECT_EQ(testing::collect_turn(*session),
            (std::vector<SessionEvent>{
                event::Notice{"Reconnecting... 1/5"},
                event::TurnDone{TurnOutcome::failed("stream disconnected before completion"), std::nullopt}}));
  session->send_turn("second");
  EXPECT_EQ(testing::collect_turn(*session),
            (std::vector<SessionEvent>{event::TurnDone{TurnOutcome::failed("unauthorized"), std::nullopt}}));
  EXPECT_FALSE(session->next_event(platform::Deadline::after(std::chrono::milliseconds(200))));
}

TEST_F(CodexSessionTest, RejectedTurnStartFailsTheTurn) {
  FakeDir fake("== *\n" + kHandshake + R"(
expect method=turn/start
send {"id":{{id}},"error":{"code":-32600,"message":"no thread"}}
)");
  auto session = codex::open_codex_session(fake.workspace(), "", false);
  session->send_turn("x");
  EXPECT_EQ(testing::expect_event(*session),
            SessionEvent(event::TurnDone{
                TurnOutcome::failed(R"(jsonrpc error: {"code":-32600,"message":"no thread"})"), std::nullopt}));
}

// The app server answers each thread's turn on that thread: a message names
// it in "threadId". This answers a turn whose text holds `text` with
// `delta`, on the thread the turn was asked on.
std::string answer_on_own_thread(const std::string& text, const std::string& delta) {
  return "== on " + text + "\n" + reply_peer("turn/start reply") +
         R"(send {"method":"item/agentMessage/delta","params":{"threadId":{{params.threadId}},"turnId":"tu-1","itemId":"m","delta":")" +
         delta + "\"}}\n" +
         R"(send {"method":"turn/completed","params":{"threadId":{{params.threadId}},"turn":{"id":"tu-1","items":[],"status":"completed","error":null}}})" +
         "\n";
}

// Forks are threads of the app server already running, not processes of
// their own: a fork of the conversation is the server's own "thread/fork" of
// the session's thread, a fresh one a new read-only thread; each fork's turns
// and answers stay on its own thread, and ending a fork leaves the session's
// server running.
TEST_F(CodexSessionTest, ForksAreThreadsOfTheRunningAppServer) {
  auto fork_reply = testing::codex_peer("thread/fork reply");
  auto fresh_reply = testing::codex_peer("thread/start reply");
  fresh_reply["result"]["thread"]["id"] = "th-fresh";
  FakeDir fake("== 1\n" + kHandshake + "serve params.input.0.text\n" +
               "== method =thread/fork\n" + R"(send {"id":{{id}},"result":)" + fork_reply["result"].dump() + "}\n" +
               "== method =thread/start\n" + R"(send {"id":{{id}},"result":)" + fresh_reply["result"].dump() + "}\n" +
               answer_on_own_thread("make", "made") + answer_on_own_thread("what is there", "a notes app") +
               answer_on_own_thread("review", "looks sound"));
  auto session = codex::open_codex_session(fake.workspace(), "gpt-5", true);
  session->send_turn("make the app");
  EXPECT_EQ(testing::collect_turn(*session),
            (std::vector<SessionEvent>{event::Text{"made"}, event::TurnDone{TurnOutcome::completed(), std::nullopt}}));

  auto fork = session->fork();
  auto fresh = session->fresh_fork();
  EXPECT_EQ(fork->session_id(), "th-fork");
  EXPECT_EQ(fresh->session_id(), "th-fresh");
  EXPECT_EQ(session->session_id(), "th-1");
  // Both asked at once: each answer reaches the thread that asked, none the session.
  fork->send_turn("what is there?");
  fresh->send_turn("review this");
  EXPECT_EQ(testing::collect_turn(*fork),
            (std::vector<SessionEvent>{event::Text{"a notes app"},
                                       event::TurnDone{TurnOutcome::completed(), std::nullopt}}));
  EXPECT_EQ(testing::collect_turn(*fresh),
            (std::vector<SessionEvent>{event::Text{"looks sound"},
                                       event::TurnDone{TurnOutcome::completed(), std::nullopt}}));
  EXPECT_FALSE(session->next_event(platform::Deadline::after(std::chrono::milliseconds(100))));

  fork->end();
  fresh->end();
  EXPECT_FALSE(fork->exit_status().has_value());
  // Still the session's server, and still answering it.
  session->send_turn("make more");
  EXPECT_EQ(testing::collect_turn(*session),
            (std::vector<SessionEvent>{event::Text{"made"}, event::TurnDone{TurnOutcome::completed(), std::nullopt}}));
  session->end();

  EXPECT_TRUE(fake.input(2).empty()) << "a fork started a second app server";
  const std::string ws = fake.workspace().string();
  const auto input = fake.input(1);
  const auto sent = [&](const std::string& line) { return std::find(input.begin(), input.end(), line) != input.end(); };
  // The fork names the session's thread, so the server carries its conversation into the fork.
  EXPECT_TRUE(sent(R"({"id":4,"method":"thread/fork","params":{"approvalPolicy":"never","cwd":")" + ws +
                   R"(","model":"gpt-5","sandbox":"read-only","threadId":"th-1"}})"));
  // The fresh one is a new thread with the fork's own short instructions and
  // without the tools a read-only question has no use for.
  const auto fresh_start = std::find_if(input.begin(), input.end(), [](const std::string& line) {
    return line.starts_with(R"({"id":5,"method":"thread/start",)");
  });
  ASSERT_NE(fresh_start, input.end());
  const auto fresh_params = nlohmann::json::parse(*fresh_start)["params"];
  EXPECT_EQ(fresh_params["sandbox"], "read-only");
  EXPECT_EQ(fresh_params["approvalPolicy"], "never");
  EXPECT_EQ(fresh_params["baseInstructions"], kReadOnlyForkInstructions);
  EXPECT_EQ(fresh_params["config"]["features"]["multi_agent"], false);
  EXPECT_EQ(fresh_params["config"]["web_search"], "disabled");
  EXPECT_FALSE(fresh_params.contains("threadId"));
  EXPECT_TRUE(sent(R"({"id":6,"method":"turn/start","params":{"input":[{"text":"what is there?","type":"text"}],"threadId":"th-fork"}})"));
  EXPECT_TRUE(sent(R"({"id":7,"method":"turn/start","params":{"input":[{"text":"review this","type":"text"}],"threadId":"th-fresh"}})"));
  EXPECT_TRUE(sent(R"({"id":8,"method":"thread/unsubscribe","params":{"threadId":"th-fork"}})"));
}

// A fork whose app server ends while its turn runs is told so, as the
// session is, and its queue ends.
TEST_F(CodexSessionTest, AForkLearnsThatTheServerEnded) {
  auto fork_reply = testing::codex_peer("thread/fork reply");
  FakeDir fake("== 1\n" + kHandshake + "serve params.input.0.text\n" + "== method =thread/fork\n" +
               R"(send {"id":{{id}},"result":)" + fork_reply["result"].dump() + "}\n" + "== on question\n" +
               reply_peer("turn/start reply") + "exit 0\n");
  auto session = codex::open_codex_session(fake.workspace(), "", false);
  auto fork = session->fork();
  fork->send_turn("a question");
  const auto events = testing::collect_turn(*fork);
  ASSERT_EQ(events.size(), 1u);
  const auto* done = std::get_if<event::TurnDone>(&events[0]);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->outcome.kind, TurnOutcome::Kind::Failed);
  EXPECT_FALSE(fork->next_event(platform::Deadline::after(std::chrono::seconds(10))));
  EXPECT_TRUE(fork->events_finished());
  fork->end();
  session->end();
}

// A server that never answers "thread/fork" holds the fork only for the
// fork's own reply bound, not the handshake's: the question then goes to a
// fresh read-only thread of the same server, which answers it.
TEST_F(CodexSessionTest, AForkTheServerNeverAnswersFallsBackToAFreshThread) {
  ScopedEnv bound("TOLVAR_CODEX_FORK_REPLY_SECS", "1");
  auto fresh_reply = testing::codex_peer("thread/start reply");
  fresh_reply["result"]["thread"]["id"] = "th-fresh";
  FakeDir fake("== 1\n" + kHandshake + "serve params.input.0.text\n" + "== method =thread/start\n" +
               R"(send {"id":{{id}},"result":)" + fresh_reply["result"].dump() + "}\n" +
               answer_on_own_thread("what is there", "a notes app"));
  auto session = codex::open_codex_session(fake.workspace(), "gpt-5", true);
  auto fork = session->fork();
  EXPECT_EQ(fork->session_id(), "th-fresh");
  fork->send_turn("what is there?");
  EXPECT_EQ(testing::collect_turn(*fork),
            (std::vector<SessionEvent>{event::Text{"a notes app"},
                                       event::TurnDone{TurnOutcome::completed(), std::nullopt}}));
  fork->end();
  session->end();
  const auto input = fake.input(1);
  const auto at = [&](const std::string& method, const auto from) {
    return std::find_if(from, input.end(), [&](const std::string& line) {
      return line.find(R"("method":")" + method + "\"") != std::string::npos;
    });
  };
  const auto asked = at("thread/fork", input.begin());
  // The session's own thread/start comes first; the fresh fork's after the fork was asked.
  const auto fresh = asked == input.end() ? input.end() : at("thread/start", asked);
  ASSERT_NE(asked, input.end());
  ASSERT_NE(fresh, input.end());
  EXPECT_LT(asked, fresh);
  EXPECT_EQ(nlohmann::json::parse(*fresh)["params"]["baseInstructions"], kReadOnlyForkInstructions);
}

TEST_F(CodexSessionTest, EndKillsABaseThatIgnoresItsInput) {
  FakeDir fake("== *\n" + kHandshake + "hang\n");
  auto session = codex::open_codex_session(fake.workspace(), "", false);
  EXPECT_FALSE(session->exit_status().has_value());
  session->end();
  EXPECT_TRUE(session->exit_status().has_value());
  // The reader saw the output close: the final TurnDone, then the queue stays open.
  EXPECT_EQ(testing::expect_event(*session),
            SessionEvent(event::TurnDone{TurnOutcome::failed("codex app-server stdout closed"), std::nullopt}));
  EXPECT_FALSE(session->events_finished());
}

// Dying at once, or closing its output and lingering before it exits (an
// interpreter shutting down): either way the turn fails, the stderr is kept,
// and ending the session waits for the base's own exit, so its status is its
// own and not the kill's.
TEST_F(CodexSessionTest, BaseDyingMidTurnFailsTheTurnAndKeepsItsStderr) {
  for (const std::string ending : {"exit 3", "close_output\nsleep 300\nexit 3"}) {
    SCOPED_TRACE(ending);
    FakeDir fake("== *\n" + kHandshake + R"(
expect method=turn/start
send {"id":{{id}},"result":{"turn":{"id":"tu-1","items":[],"status":"inProgress"}}}
send {"method":"item/agentMessage/delta","params":{"threadId":"th-1","turnId":"tu-1","itemId":"m","delta":"partial"}}
stderr fatal: model exploded
)" + ending + "\n");
    auto session = codex::open_codex_session(fake.workspace(), "", false);
    session->send_turn("x");
    const auto events = testing::collect_turn(*session);
    const std::vector<SessionEvent> expected = {
        event::Text{"partial"},
        event::TurnDone{TurnOutcome::failed("codex app-server stdout closed"), std::nullopt}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(testing::wait_stderr(*session, "exploded"), "fatal: model exploded");
    session->end();
    EXPECT_EQ(session->exit_status(), 3u);
    EXPECT_THROW(session->send_turn("again"), SessionError);
  }
}

TEST_F(CodexSessionTest, HandshakeTimesOut) {
  ScopedEnv timeout("TOLVAR_CODEX_HANDSHAKE_TIMEOUT_SECS", "1");
  FakeDir fake("== *\nexpect method=initialize\nhang\n");
  try {
    codex::open_codex_session(fake.workspace(), "", false);
    FAIL() << "expected a time-out";
  } catch (const SessionError& e) {
    EXPECT_STREQ(e.what(), "session start: codex handshake timed out — check codex login/config");
    EXPECT_EQ(e.kind(), SessionError::Kind::Start);
  }
}

TEST_F(CodexSessionTest, AppServerExitingDuringHandshakeFailsWithTheLabel) {
  FakeDir fake("== *\nexpect method=initialize\nexit 1\n");
  try {
    codex::open_codex_session(fake.workspace(), "", false);
    FAIL() << "expected a failure";
  } catch (const SessionError& e) {
    EXPECT_STREQ(e.what(), "session start: codex initialize: codex app-server closed");
  }
}

TEST_F(CodexSessionTest, MissingThreadIdFailsTheStart) {
  FakeDir fake(R"(== *
expect method=initialize
send {"id":{{id}},"result":{}}
expect method=thread/start
send {"id":{{id}},"result":{"thread":{"id":7}}}
)");
  try {
    codex::open_codex_session(fake.workspace(), "", false);
    FAIL() << "expected a failure";
  } catch (const SessionError& e) {
    EXPECT_STREQ(e.what(), "session start: codex thread/start: result missing thread.id");
  }
}

TEST_F(CodexSessionTest, ResumeReportsTheStoredThreadId) {
  FakeDir fake(R"(== *
expect method=initialize
send {"id":{{id}},"result":{}}
expect method=thread/resume
send {"id":{{id}},"result":{"thread":{"id":"other"}}}
)");
  auto session = codex::resume_codex_session(fake.workspace(), "", "th-stored", false);
  EXPECT_EQ(session->session_id(), "th-stored");
  const auto input = fake.input();
  ASSERT_EQ(input.size(), 3u);
  EXPECT_NE(input[2].find(R"("threadId":"th-stored")"), std::string::npos);
}

TEST_F(CodexSessionTest, MissingProgramIsReportedByName) {
  ScopedEnv bin("TOLVAR_CODEX_BIN", "/nonexistent/codex-x");
  FakeDir fake("== *\n");
  try {
    codex::open_codex_session(fake.workspace(), "", false);
    FAIL() << "expected a failure";
  } catch (const SessionError& e) {
    EXPECT_STREQ(e.what(), "session start: `/nonexistent/codex-x` not found on PATH");
  }
}

// The version in the server's reply to "initialize" is remembered for its
// program, in the words `codex --version` prints, so that a later start runs
// no `--version` for it.
TEST_F(CodexSessionTest, TheVersionTheServerReportsIsRememberedForItsProgram) {
  FakeDir fake("== *\nexpect method=initialize\n" + reply_peer("initialize reply") +
               "expect method=initialized\nexpect method=thread/start\n" + reply_peer("thread/start reply") +
               "wait_eof\n");
  ScopedEnv home("HOME", (fake.path() / "home").string());
  auto session = codex::open_codex_session(fake.workspace(), "gpt-5", false);
  session->end();
  const std::string program = testing::fixture("fake_lines.py");
  EXPECT_EQ(remembered_version(program), "codex-cli 0.177.3");
  EXPECT_EQ(probe_base_remembered(program, [] { return AuthStatus::LoggedIn; }),
            (ProbeOutcome{ProbeOutcome::Installed{"codex-cli 0.177.3", AuthStatus::LoggedIn}}));
  EXPECT_FALSE(std::filesystem::exists(fake.path() / "run.2.log")) << "the base was started again for its version";
}

TEST(CodexVersion, ReportedVersionLine) {
  using codex::reported_version_line;
  EXPECT_EQ(reported_version_line(testing::codex_peer("initialize reply").at("result")), "codex-cli 0.177.3");
  for (const char* agent : {"fake", "tolvar/", "tolvar/ (Debian)", "tolvar/fake (Debian)", "0.177.3"})
    EXPECT_EQ(reported_version_line({{"userAgent", agent}}), std::nullopt) << agent;
  EXPECT_EQ(reported_version_line({{"userAgent", "codex_cli_rs/0.46.0"}}), "codex-cli 0.46.0");
  EXPECT_EQ(reported_version_line({{"userAgent", 46}}), std::nullopt);
  EXPECT_EQ(reported_version_line(nlohmann::json::array()), std::nullopt);
}

}  // namespace
}  // namespace tolvar::host::session
