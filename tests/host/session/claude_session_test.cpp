// The Claude Code streaming session against a scripted stream-json child.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_base.hpp"
#include "host/session/claude_args.hpp"
#include "host/session/claude_session.hpp"
#include "host/session/fork_instructions.hpp"
#include "host/prompt.hpp"
#include "host/version_memory.hpp"
#include "support/eventually.hpp"

namespace tolvar::host::session::claude {
namespace {

using tolvar::host::session::testing::FakeDir;
using tolvar::host::session::testing::ScopedEnv;

// This script is started in place of the CLI. Its path also serves as the program's name when the
// remembered version is looked up in the last test.
const std::string kFake = tolvar::host::session::testing::fixture("fake_lines.py");

// The arguments the n-th start of the fake received (waits until it logged them).
std::vector<std::string> argv_of(const FakeDir& fake, int run = 1) {
  std::vector<std::string> argv;
  // The child writes its log after the start has already returned, so the log is read again until
  // the line appears.
  tolvar::test_support::eventually([&] {
    for (const auto& line : fake.log(run))
      if (line.rfind("ARGV ", 0) == 0) {
        // Drops the five characters of the ARGV prefix; the rest of the line is a JSON array of
        // strings.
        argv = nlohmann::json::parse(line.substr(5)).get<std::vector<std::string>>();
        return true;
      }
    return false;
  });
  // Still empty if the line never came, which then fails the caller's size check.
  return argv;
}

// The arguments of the fork: the start whose arguments resume the parent's
// conversation or bring a system prompt of the fork's own (starts may take
// their run numbers in either order).
std::vector<std::string> fork_argv(const FakeDir& fake) {
  // A parent and one fork make two starts, so the fork is run 1 or run 2. The marks are compared
  // as whole arguments: a parent's --append-system-prompt does not count as --system-prompt.
  for (int run : {1, 2}) {
    auto args = argv_of(fake, run);
    for (const char* mark : {"--fork-session", "--system-prompt"})
      if (std::find(args.begin(), args.end(), mark) != args.end()) return args;
  }
  // No start carried a mark. The empty list fails the size assertions that the callers make before
  // they index into it.
  return {};
}

// Opens a session on the fake. The id goes both into the command line and into the session object,
// so the two agree on which conversation a later fork resumes.
std::unique_ptr<BaseSession> open(const FakeDir& fake, const std::string& id = "sess-1",
                                  std::optional<std::string> system = std::nullopt) {
  return start_claude_session(kFake, fake.workspace(), open_session_args(id, system, false, std::nullopt), id);
}

// The script covers lines that must give no event: plain text, a JSON array, and the finished
// assistant message's text, which already came as a delta. Its tool call does count, as it appears
// nowhere else.
TEST(ClaudeSession, OpensAndRunsATurnWithTextToolsAndUsage) {
  FakeDir fake(R"(== *
send {"type":"system","subtype":"init","model":"claude-x","session_id":"s"}
expect type=user
send {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hmm"}}}
send {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}}}
send not json
send [1]
send {"type":"assistant","message":{"content":[{"type":"text","text":"Hi"},{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}}
send {"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"a.txt","is_error":true}]}}
send {"type":"result","subtype":"success","is_error":false,"usage":{"input_tokens":10,"cache_read_input_tokens":5,"output_tokens":7}}
)");
  auto session = open(fake, "sess-1", "Be brief.");
  EXPECT_EQ(session->session_id(), "sess-1");
  // The quotes, the line break and the accented letter test that a turn is escaped into a single
  // line of JSON.
  session->send_turn("hi \"there\"\n\u00e9");
  const auto events = testing::collect_turn(*session);
  // The input count is the sum of the fresh and the cached tokens, 10 + 5 = 15, with 7 for the
  // output. The tool result's flag means success, so is_error true becomes false here.
  const std::vector<SessionEvent> expected = {
      event::Model{"claude-x"},
      event::Thinking{"hmm"},
      event::Text{"Hi"},
      event::ToolUse{"Bash", {{"command", "ls"}}},
      event::ToolResult{"a.txt", false},
      event::TurnDone{TurnOutcome::completed(), TurnTokens{15, 7}},
  };
  EXPECT_EQ(events, expected);
  const auto input = fake.input();
  ASSERT_EQ(input.size(), 1u);
  // The keys stand in alphabetical order, the way nlohmann::json writes an object, so the whole
  // line can be compared as text. The accented letter stays as UTF-8 and is not escaped.
  EXPECT_EQ(input[0],
            "{\"message\":{\"content\":\"hi \\\"there\\\"\\n\u00e9\",\"role\":\"user\"},\"parent_tool_use_id\":null,"
            "\"session_id\":\"\",\"type\":\"user\"}");
  const std::vector<std::string> args = {"--print", "--input-format", "stream-json", "--output-format", "stream-json",
                                         "--include-partial-messages", "--verbose", "--session-id", "sess-1",
                                         "--permission-mode", "default", "--allowedTools", "Read",
                                         "--permission-prompt-tool", "stdio", "--append-system-prompt", "Be brief."};
  EXPECT_EQ(argv_of(fake), args);
  // The child must also be told the workspace through its environment, which the fake logs on a
  // line starting with ENV.
  bool saw_root = false;
  for (const auto& line : fake.log())
    if (line.rfind("ENV ", 0) == 0)
      saw_root = nlohmann::json::parse(line.substr(4)).value("TOLVAR_GOVERN_ROOT", "") == fake.workspace().string();
  EXPECT_TRUE(saw_root);
}

// The fake answers a denial without a message as Claude Code does: the tool
// fails with "invalid permission result" (an extra ToolResult here).
TEST(ClaudeSession, ApprovalsAnsweredBothWays) {
  FakeDir fake(R"(== *
expect type=user
send {"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Write","input":{"file_path":"a.txt","content":"x"}}}
expect response.request_id=r1
send {"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"rm -rf /"}}}
expect response.request_id=r2
send {"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"denied","is_error":true,"tool_use_id":"t2"}]}}
send {"type":"result","subtype":"success"}
)");
  auto session = open(fake);
  session->send_turn("go");
  // The summary is taken from the input: the file path for Write, the command for Bash.
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::ApprovalRequest{"r1", "Write", "a.txt",
                                                                  {{"file_path", "a.txt"}, {"content", "x"}}}));
  // The second argument says whether the call is denied: false sends the behavior allow, true
  // sends deny. Reading it as an approval flag would turn each answer around.
  session->respond_approval("r1", false);
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::ApprovalRequest{"r2", "Bash", "rm -rf /", {{"command", "rm -rf /"}}}));
  session->respond_approval("r2", true);
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::ToolResult{"denied", false}));
  // The result line carries no usage, so the token counts are absent and not zero.
  EXPECT_EQ(testing::expect_event(*session), SessionEvent(event::TurnDone{TurnOutcome::completed(), std::nullopt}));
  const auto input = fake.input();
  // One line for the turn and one for each answer, in the order they were sent.
  ASSERT_EQ(input.size(), 3u);
  EXPECT_EQ(input[1],
            R"({"response":{"request_id":"r1","response":{"behavior":"allow"},"subtype":"success"},"type":"control_response"})");
  EXPECT_EQ(input[2],
            R"({"response":{"request_id":"r2","response":{"behavior":"deny","message":"The user's governance denied this tool call."},"subtype":"success"},"type":"control_response"})");
}

TEST(ClaudeSession, InterruptSendsAControlRequestWithAFreshId) {
  FakeDir fake(R"(== *
expect type=user
expect request.subtype=interrupt
send {"type":"control_response","response":{"subtype":"success","request_id":"x"}}
expect request.subtype=interrupt
send {"type":"result","subtype":"error_during_execution","is_error":true}
)");
  auto session = open(fake);
  session->send_turn("long");
  // The fake acknowledges the first interrupt and ends the turn after the second. The
  // acknowledgement gives no event, so the first thing read below is the failed turn, with the
  // result's subtype in its text.
  session->interrupt();
  session->interrupt();
  EXPECT_EQ(testing::expect_event(*session),
            SessionEvent(event::TurnDone{TurnOutcome::failed("base error (error_during_execution)"), std::nullopt}));
  const auto input = fake.input();
  ASSERT_EQ(input.size(), 3u);
  const auto first = nlohmann::json::parse(input[1]);
  const auto second = nlohmann::json::parse(input[2]);
  EXPECT_EQ(first["request"], (nlohmann::json{{"subtype", "interrupt"}}));
  EXPECT_EQ(first["type"], "control_request");
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(first["request_id"].get<std::string>().size(), 36u);
  // Each request needs an id of its own, or an answer could not be matched to the interrupt it
  // belongs to.
  EXPECT_NE(first["request_id"], second["request_id"]);
}

TEST(ClaudeSession, ForkResumesTheParentConversationReadOnly) {
  FakeDir fake("== *\n");
  auto session = open(fake, "parent-id");
  auto fork = session->fork();
  // The fork has a new id although it resumes the parent, so the two sessions can be told apart.
  ASSERT_TRUE(fork->session_id());
  EXPECT_NE(*fork->session_id(), "parent-id");
  EXPECT_EQ(fork->session_id()->size(), 36u);
  const auto args = fork_argv(fake);
  // Seven leading arguments plus the nine compared below make 16. In the first test those seven
  // are the flags up to --verbose, so the tail starts where the session's own options begin.
  ASSERT_EQ(args.size(), 16u);
  const std::vector<std::string> tail(args.begin() + 7, args.end());
  const std::vector<std::string> expected = {"--resume", "parent-id", "--fork-session", "--permission-mode", "plan",
                                             "--allowedTools", "Read,Grep,Glob", "--max-turns", "20"};
  EXPECT_EQ(tail, expected);
  fork->end();
  EXPECT_TRUE(fork->exit_status().has_value());
  // Ending the fork must not take the parent's process down with it.
  EXPECT_FALSE(session->exit_status().has_value());
}

// A fresh fork never resumes the parent: its own new session, offered the
// file reader alone (read-only by construction) and told its job in a short
// system prompt of its own, so its requests carry neither the default
// prompt, nor the whole tool list, nor plan mode's instructions.
TEST(ClaudeSession, FreshForkStartsANewReadOnlySessionWithoutTheParentConversation) {
  FakeDir fake("== *\n");
  auto session = open(fake, "parent-id");
  auto fork = session->fresh_fork();
  const auto args = fork_argv(fake);
  // Seven leading arguments, four for the session id and the permission mode, and the eight of the
  // tail below make 19.
  ASSERT_EQ(args.size(), 19u);
  EXPECT_EQ(args[7], "--session-id");
  // The id on the command line must be the one the object reports, otherwise a caller would hold
  // the name of a session that does not exist.
  EXPECT_EQ(args[8], *fork->session_id());
  EXPECT_NE(args[8], "parent-id");
  EXPECT_EQ(std::find(args.begin(), args.end(), "--resume"), args.end());
  EXPECT_EQ(std::find(args.begin(), args.end(), "--fork-session"), args.end());
  EXPECT_EQ(args[10], "default");
  const std::vector<std::string> tail(args.begin() + 11, args.end());
  const std::vector<std::string> expected = {"--tools",         "Read", "--allowedTools", "Read",
                                             "--system-prompt", kReadOnlyForkInstructions, "--max-turns", "20"};
  EXPECT_EQ(tail, expected);
  fork->end();
  EXPECT_FALSE(session->exit_status().has_value());
}

// An id of spaces names no conversation to resume, so fork falls back to the form a fresh fork
// has: the same 19 arguments, a new session id and the file reader alone.
TEST(ClaudeSession, ForkOfABlankIdStartsAFreshReadOnlySession) {
  FakeDir fake("== *\n");
  auto session = open(fake, "  ");
  auto fork = session->fork();
  const auto args = fork_argv(fake);
  ASSERT_EQ(args.size(), 19u);
  EXPECT_EQ(args[7], "--session-id");
  EXPECT_EQ(args[8], *fork->session_id());
  EXPECT_EQ(args[10], "default");
  EXPECT_EQ(args[12], "Read");
}

// A fork's tools only read: its tree starts without a session repository of
// its own (none to make at its start, none to import at its end), while the
// session itself writes its commits to one.
TEST(ClaudeSession, ForksStartWithoutASessionRepository) {
  // Each start leaves one uniquely named file in the workspace, so counting these files counts the
  // processes that really ran.
  FakeDir fake(R"(== *
run mktemp started-XXXXXXXX
)");
  const std::string work = fake.workspace().string();
  // The workspace is made a git repository before the session opens, since session repositories
  // belong to a project under git.
  ASSERT_EQ(std::system(("git -C '" + work + "' init -q").c_str()), 0);
  const auto started = [&] {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fake.workspace()))
      count += entry.path().filename().string().starts_with("started-") ? 1 : 0;
    return count;
  };
  // The session folders of this project's live sessions, under HOME.
  const auto session_folders = [] {
    // Counts the folders whose name begins with a digit, over all projects under HOME. The error
    // code makes a missing folder count as zero instead of throwing.
    std::size_t count = 0;
    const char* home = std::getenv("HOME");
    std::error_code ec;
    for (const auto& project : std::filesystem::directory_iterator(std::filesystem::path(home ? home : "/nonexistent") /
                                                                       ".tolvar" / "git-sessions",
                                                                   ec))
      for (const auto& entry : std::filesystem::directory_iterator(project.path(), ec))
        count += std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) ? 1 : 0;
    return count;
  };
  auto session = open(fake, "parent-id");
  // The count of session folders means something only once the program has started.
  ASSERT_TRUE(tolvar::test_support::eventually([&] { return started() == 1; }));
  // Where even the parent gets no repository, the comparison with its forks would show nothing, so
  // the test is skipped.
  if (session_folders() == 0) GTEST_SKIP() << "no floor here gives a session a repository";
  EXPECT_EQ(session_folders(), 1u);
  auto fork = session->fork();
  auto fresh = session->fresh_fork();
  // Three starts are the parent and both forks. Waiting for all of them matters: a count taken
  // earlier could miss a folder that a slower fork was yet to cause.
  ASSERT_TRUE(tolvar::test_support::eventually([&] { return started() == 3; }));
  EXPECT_EQ(session_folders(), 1u) << "a fork was given a session repository";
  fork->end();
  fresh->end();
  session->end();
}

TEST(ClaudeSession, EndKillsAChildThatIgnoresItsInput) {
  FakeDir fake("== *\nhang\n");
  auto session = open(fake);
  // The child is still alive before the end, so the exit status seen afterwards is the result of
  // ending it.
  EXPECT_FALSE(session->exit_status().has_value());
  session->end();
  EXPECT_TRUE(session->exit_status().has_value());
  // No turn was sent, yet the closing stream still reports a failed one, so a reader waiting for
  // events is released.
  EXPECT_EQ(testing::expect_event(*session),
            SessionEvent(event::TurnDone{TurnOutcome::failed("base session ended unexpectedly"), std::nullopt}));
  // An empty answer could mean that the stream is over or that ten seconds went by. The check of
  // events_finished below tells the two apart.
  EXPECT_FALSE(session->next_event(platform::Deadline::after(std::chrono::seconds(10))));
  EXPECT_TRUE(session->events_finished());
}

// A base that closed its output is on its way out, and may still be
// tidying up when its session ends: the end waits for its own exit, so the
// status it is reported with is its own, not the kill's.
TEST(ClaudeSession, EndingABaseOnItsWayOutKeepsItsOwnExitStatus) {
  FakeDir fake(R"(== *
expect type=user
stderr Error: credit balance too low
close_output
sleep 300
exit 2
)");
  auto session = open(fake);
  session->send_turn("x");
  // The turn ends when the output closes, while the child is still in its sleep, so end is called
  // on a process that has not exited yet.
  const auto events = testing::collect_turn(*session);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(),
            SessionEvent(event::TurnDone{TurnOutcome::failed("base session ended unexpectedly"), std::nullopt}));
  session->end();
  // The script's own exit code. A child killed during its sleep would never have reached the exit
  // that sets it.
  EXPECT_EQ(session->exit_status(), 2u);
}

TEST(ClaudeSession, ChildDyingMidTurnFailsTheTurnWithItsStderr) {
  // The last delta is sent raw, with carriage returns behind it, just before the exit. It must
  // still arrive as text ahead of the failure: output already written is read to its end before
  // the turn is closed.
  FakeDir fake(R"(== *
expect type=user
send {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"par"}}}
stderr Error: credit balance too low
raw {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"tial"}}}\r\r
exit 2
)");
  auto session = open(fake);
  session->send_turn("x");
  const auto events = testing::collect_turn(*session);
  const std::vector<SessionEvent> expected = {
      event::Text{"par"}, event::Text{"tial"},
      event::TurnDone{TurnOutcome::failed("base session ended unexpectedly"), std::nullopt}};
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(session->next_event(platform::Deadline::after(std::chrono::seconds(10))));
  // Error output travels apart from the events, so it may come later than the end of the turn and
  // is waited for.
  EXPECT_EQ(testing::wait_stderr(*session, "credit"), "Error: credit balance too low");
  session->end();
  EXPECT_EQ(session->exit_status(), 2u);
  // Sending to a dead base must throw instead of losing the turn silently. The message is compared
  // in full because it joins three parts: the operation, the exit status and the captured error
  // text.
  try {
    session->send_turn("again");
    FAIL() << "expected a send failure";
  } catch (const SessionError& e) {
    // The base's own last words travel with the failure.
    EXPECT_STREQ(e.what(),
                 "session send: base session ended before send (base exited: exit code: 2) \xE2\x80\x94 base stderr: Error: "
                 "credit balance too low");
  }
}

// Claude Code without a valid key prints the login text and exits as the
// session starts: the next send fails with those words, not only with the
// exit status.
TEST(ClaudeSession, ASessionThatEndedSaysWhatTheBaseSaid) {
  // The login text is plain text on the event stream and gives no event of its own. It is kept and
  // comes back in the message of the failed turn.
  FakeDir fake(R"(== *
send Invalid API key · Please run /login
stderr Error: authentication failed
exit 1
)");
  auto session = open(fake);
  // The stream's end says it too.
  EXPECT_EQ(testing::expect_event(*session),
            SessionEvent(event::TurnDone{
                TurnOutcome::failed("base session ended unexpectedly — base said: Invalid API key · Please run /login"),
                std::nullopt}));
  // The stream can end before the exit is recorded. Without this wait the send below might not yet
  // find the exit code that its message is checked for.
  ASSERT_TRUE(test_support::eventually([&] { return session->exit_status().has_value(); }));
  try {
    session->send_turn("build it");
    FAIL() << "expected a send failure";
  } catch (const SessionError& e) {
    const std::string what = e.what();
    // The pieces are looked for one at a time, so the test fixes what the message contains and not
    // how the parts are joined.
    EXPECT_NE(what.find("base session ended before send (base exited: exit code: 1)"), std::string::npos) << what;
    EXPECT_NE(what.find("base said: Invalid API key"), std::string::npos) << what;
    EXPECT_NE(what.find("Please run /login"), std::string::npos) << what;
    EXPECT_NE(what.find("base stderr: Error: authentication failed"), std::string::npos) << what;
  }
}

// The CLI refuses a "/goal" whose condition is over its limit; such a turn
// goes as the same text without "/goal ", a short one as it is.
TEST(ClaudeSession, AGoalPastTheCliLimitIsSentAsAPlainTurn) {
  FakeDir fake(R"(== *
expect type=user
send {"type":"result","subtype":"success","is_error":false}
expect type=user
send {"type":"result","subtype":"success","is_error":false}
)");
  auto session = open(fake);
  // One character over the limit, the shortest condition that must lose its prefix.
  const std::string brief(host::kGoalConditionLimit + 1, 'b');
  session->send_turn("/goal " + brief);
  // Reads the first turn to its end before the next is sent, in step with the script, which waits
  // for one user line at a time.
  testing::collect_turn(*session);
  session->send_turn("/goal ship it");
  testing::collect_turn(*session);
  const auto input = fake.input();
  ASSERT_EQ(input.size(), 2u);
  // Nothing of the condition is cut: only the command word and its space are gone.
  EXPECT_EQ(nlohmann::json::parse(input[0])["message"]["content"], brief);
  EXPECT_EQ(nlohmann::json::parse(input[1])["message"]["content"], "/goal ship it");
  session->end();
}

TEST(ClaudeSession, LongSystemTextMovesToAPrivateFileOwnedByTheSession) {
  // The budget must be set before the session opens, since it decides how the system text is
  // passed. With 1,000 allowed, a text of 2,000 characters cannot go on the command line.
  ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "1000");
  FakeDir fake("== *\n");
  const std::string system(2000, 's');
  auto session = open(fake, "id", system);
  const auto args = argv_of(fake);
  // The same 17 arguments as with a short text in the first test: 15 options, then a flag and its
  // value. Only the flag's name differs, and the value is now a path.
  ASSERT_EQ(args.size(), 17u);
  EXPECT_EQ(args[15], "--append-system-prompt-file");
  const std::filesystem::path file = args[16];
  EXPECT_NE(file.filename().string().find("tolvar-firmware-"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Read and write for the owner and nothing for anyone else, as the system text should not be
  // open to other users of the machine.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), system.size());
  // The file lives as long as the session object, so everything about it is checked before this
  // line. Destroying the session removes it.
  session.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ClaudeSession, MissingProgramIsReportedByName) {
  // Used here only for a workspace that exists, so the missing program is the one thing that can
  // fail.
  FakeDir fake("== *\n");
  try {
    // The failure comes from the start itself, not from the first turn, and its message names the
    // path that was asked for.
    start_claude_session("/nonexistent/claude-x", fake.workspace(), fork_session_args("a"), "a");
    FAIL() << "expected a failure";
  } catch (const SessionError& e) {
    EXPECT_STREQ(e.what(), "session start: `/nonexistent/claude-x` not found on PATH");
  }
}

// The version the `init` line tells (as the real Claude Code sends it with
// the first turn) is remembered for the session's program, so that a later
// start runs no `--version` for it.
TEST(ClaudeSession, TheVersionTheInitLineReportsIsRememberedForItsProgram) {
  FakeDir fake(R"(== *
expect type=user
send {"type":"system","subtype":"init","cwd":"/w","session_id":"s","model":"claude-x","permissionMode":"default","claude_code_version":"2.1.358","uuid":"u"}
send {"type":"result","subtype":"success","is_error":false,"usage":{"input_tokens":1,"output_tokens":1}}
)");
  // HOME is moved into the fake's folder before the session starts and stays there until the
  // lookup, so the version is stored and read under the same home.
  ScopedEnv home("HOME", (fake.path() / "home").string());
  auto session = open(fake);
  session->send_turn("hi");
  testing::collect_turn(*session);
  session->end();
  // The lookup goes by program path, the same one open used. The init line gives the bare number,
  // and the remembered form has the product name added behind it.
  EXPECT_EQ(remembered_version(kFake), "2.1.358 (Claude Code)");
}

}  // namespace
}  // namespace tolvar::host::session::claude
