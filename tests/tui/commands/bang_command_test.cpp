/*
 * Runs real shell commands through the composer's "!" prefix and reads the outcome back from the
 * newest transcript entry, a ToolCall named "Bash". The fixture's run() wraps that round trip for
 * the tests. Together they fix how output is trimmed and capped, how exit codes and timeouts are
 * worded, and which results are shown folded.
 */
#include "tui/commands/bang_command.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "support/eventually.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
using test::CommandTest;

class BangCommand : public CommandTest {
 protected:
  // The returned reference points into the last transcript entry, so finish with it before the
  // next run adds another. An empty transcript yields the static blank call.
  const ToolCall& run(std::string_view line, const BangLimits& limits = {}) {
    const std::optional<Action> action = run_bang_command(app, line, limits);
    EXPECT_TRUE(action && std::holds_alternative<Action::None>(action->kind)) << line;
    static const ToolCall none;
    if (app.transcript.empty()) return none;
    const auto* call = std::get_if<ToolCall>(&app.transcript.back().kind);
    EXPECT_NE(call, nullptr);
    return call ? *call : none;
  }
};

TEST_F(BangCommand, OtherLinesAreNotBangCommandsAndALoneBangIsSwallowed) {
  // No value means the line is not a bang command and is left for other handling; a lone "!" does
  // return an action but adds no entry.
  EXPECT_FALSE(run_bang_command(app, "ls !", {}).has_value());
  EXPECT_TRUE(run_bang_command(app, "!   ", {}).has_value());
  EXPECT_TRUE(app.transcript.empty());
}

TEST_F(BangCommand, RunsInTheProjectRootAndShowsTheOutputFolded) {
  // Set beforehand to prove that a bang command closes an open tool batch.
  app.tool_batch_name = "Read";
  const ToolCall& call = run("! pwd");
  EXPECT_EQ(call.name, "Bash");
  EXPECT_EQ(call.arg, "pwd");
  EXPECT_EQ(call.status, ToolStatus::Ok);
  // The shell prints the resolved directory, so the expected path is made canonical too; the
  // trailing newline is gone from the result.
  EXPECT_EQ(call.result, std::filesystem::canonical(root()).string());
  EXPECT_TRUE(call.collapsed);
  EXPECT_EQ(call.count, 1u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::Host);
  EXPECT_FALSE(app.tool_batch_name.has_value());
}

TEST_F(BangCommand, JudgesTheOutcome) {
  struct Case {
    std::string_view line;
    ToolStatus status;
    std::string result;
  };
  const Case cases[] = {
      {"!true", ToolStatus::Ok, "(no output)"},
      {"!echo oops >&2", ToolStatus::Ok, "oops"},
      {"!echo half; exit 1", ToolStatus::Fail, "exited with code 1\nhalf"},
      {"!exit 7", ToolStatus::Fail, "exited with code 7"},
      {"!printf 'a\\r\\nb\\r\\n'", ToolStatus::Ok, "a\nb"},
      {"!printf out; echo err >&2", ToolStatus::Ok, "out\nerr"},
      {"!/no/such/program", ToolStatus::Fail, "exited with code 127\n/bin/sh: 1: /no/such/program: not found"},
  };
  // Stdout comes before stderr, on separate lines, and CRLF becomes LF. A non-zero exit puts its
  // code on the first line, so "echo half; exit 1" gives "exited with code 1\nhalf"; failures stay
  // unfolded.
  for (const Case& c : cases) {
    const ToolCall& call = run(c.line);
    EXPECT_EQ(call.status, c.status) << c.line;
    EXPECT_EQ(call.result.value_or(""), c.result) << c.line;
    EXPECT_EQ(call.collapsed, c.status == ToolStatus::Ok) << c.line;
  }
}

TEST_F(BangCommand, CapsTheShownOutputAndTheArgument) {
  const ToolCall& call = run("!head -c 20000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(call.result->size(), 16'000u);
  const std::string long_command = "!echo " + std::string(100, 'y');
  // The shown argument stops at 80 characters: "echo " takes 5, leaving 75 of the 100 y's.
  EXPECT_EQ(run(long_command).arg, "echo " + std::string(75, 'y'));
  EXPECT_EQ(run(long_command).result, std::string(100, 'y'));  // the whole command ran
}

TEST_F(BangCommand, KillsACommandPastItsDeadlineWithWhatItHadPrinted) {
  BangLimits limits;
  limits.deadline = 300ms;
  limits.drain_grace = 300ms;
  const auto started = std::chrono::steady_clock::now();
  // The background sleeper holds both pipes open: the whole group must go.
  // Both sleep far past the bound, so only the kill ends the command in time.
  const ToolCall& call = run("!echo started; sleep 300 & sleep 300", limits);
  EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::kEventWait);
  EXPECT_EQ(call.status, ToolStatus::Fail);
  // Text printed before the kill is kept under the timeout line.
  EXPECT_EQ(call.result, "command timed out\nstarted");
  EXPECT_FALSE(call.collapsed);
}

TEST_F(BangCommand, KeepsOnlyTheCapOfAStreamThatWritesWithoutEnd) {
  BangLimits limits;
  limits.deadline = 500ms;
  limits.stream_bytes = 1000;
  const ToolCall& call = run("!yes", limits);
  EXPECT_EQ(call.status, ToolStatus::Fail);
  // Each "y\n" is 2 bytes, so the 1000-byte cap holds 500 lines; trimming the final newline leaves
  // 999, after the 18-byte timeout line.
  EXPECT_EQ(call.result->size(), std::string("command timed out\n").size() + 999);  // 500 lines, last feed dropped
}

TEST_F(BangCommand, RefusesACommandWithANulByte) {
  // The explicit length of 16 keeps the NUL and the text behind it; built from the bare literal,
  // the view would stop after "!echo a".
  const ToolCall& call = run(std::string_view("!echo a\0rm -rf x", 16));
  EXPECT_EQ(call.status, ToolStatus::Fail);
  EXPECT_NE(call.result->find("failed to run: "), std::string::npos);
}

TEST_F(BangCommand, AProjectRootThatIsGoneIsAStartFailure) {
  // The working directory cannot be entered, so the result reports a failed start instead of an
  // exit code.
  app.project_root = root() / "gone";
  const ToolCall& call = run("!true");
  EXPECT_EQ(call.status, ToolStatus::Fail);
  EXPECT_TRUE(call.result->starts_with("failed to run: ")) << *call.result;
  EXPECT_FALSE(call.collapsed);
}

}  // namespace
}  // namespace tolvar::tui
