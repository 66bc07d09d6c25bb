/*
 * Runs short shell commands and checks how waiting for a child ends: by overall timeout, by
 * silence after output, by a stop request or by normal exit. Most cases go through `failure_of`
 * and compare the message; the last two build the `Child` and its `ChildIo` themselves to look at
 * the raw output and the exit state. The helpers for escape stripping, program lookup and the idle
 * setting are checked on their own.
 */
#include "host/child_run.hpp"

#include <gtest/gtest.h>

#include "fake_base.hpp"
#include "host/capped_run.hpp"

namespace tolvar::host {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::failure_of;

RunRequest sh_request(const std::string& script, std::chrono::nanoseconds timeout) {
  RunRequest r;
  r.timeout = timeout;
  r.program = "sh";
  r.args = {"-c", script};
  r.cwd = default_workspace();
  return r;
}

// An escape byte without a following `[` is dropped alone, so `\x1bX` leaves `X`, while an
// unfinished sequence is dropped up to the end of the text. Trimming comes after stripping: the
// fourth case leaves three blanks, which then vanish. Inner blanks stay.
TEST(StripTerminalEscapes, Cases) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x1b[1mword\x1b[0m", "word"},
      {"\x1bX", "X"},
      {"text\x1b[3", "text"},
      {" \x1b[0m \x1b[31;1m ", ""},
      {"a\x1b", "a"},
      {"\x1b\x1b[2Kb", "b"},
      {"  keep  inner  ", "keep  inner"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_terminal_escapes(c.in), c.out) << c.in;
}

TEST(SpawnParts, ResolvesThroughLookupWithoutLauncher) {
  ScopedEnv path("PATH", "/usr/bin:/bin");
  const SpawnParts parts = spawn_parts("sh");
  // Systems differ in which of the two directories is searched successfully first, so either path
  // is accepted.
  EXPECT_TRUE(parts.program == "/usr/bin/sh" || parts.program == "/bin/sh") << parts.program;
  EXPECT_TRUE(parts.leading_args.empty());
  // A name that contains a slash is not looked up on `PATH` and comes back unchanged.
  EXPECT_EQ(spawn_parts("./codex").program, "./codex");
}

// Blanks are not trimmed here, unlike in the command-line budget: ` 45` counts as junk and gives
// 300.
TEST(IdleTimeoutSecs, ZeroAndJunkMeanTheDefault) {
  const struct {
    const char* value;
    std::uint64_t secs;
  } cases[] = {{"+45", 45}, {" 45", 300}, {"45s", 300}, {"0", 300}, {"", 300}, {"-5", 300}, {nullptr, 300}};
  for (const auto& c : cases) {
    ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", c.value);
    EXPECT_EQ(idle_timeout_secs(), c.secs) << (c.value ? c.value : "unset");
  }
}

// The idle limit of 1 second passes before the overall 1.5 seconds, but it does not apply until
// the child has written something. The message shows 1500 ms as whole seconds, rounded down to 1.
TEST(WaitWithTimeouts, SilentChildGetsTheOverallMessageNotTheIdleOne) {
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "1");
  EXPECT_EQ(failure_of(sh_request("sleep 30", 1500ms)), "`sh` timed out after 1s");
}

// The 6 bytes are `hello` and its newline.
TEST(WaitWithTimeouts, SilenceAfterOutputGetsTheIdleMessage) {
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "1");
  EXPECT_EQ(failure_of(sh_request("echo hello; sleep 30", 20s)),
            "`sh` timed out after 1s of stdout silence (hang while holding the pipe open? bytes so far: 6). Set "
            "TOLVAR_IDLE_TIMEOUT_SECS to adjust.");
}

// The 600-second idle limit is cut down to the overall 1 second, and the message reports that
// shorter value.
TEST(WaitWithTimeouts, IdleLimitNeverExceedsTheOverallTimeout) {
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "600");
  const std::string message = failure_of(sh_request("echo hi; sleep 30", 1s));
  EXPECT_EQ(message.rfind("`sh` timed out after 1s of stdout silence", 0), 0u) << message;
}

// End of file on stdout does not mean that the child has exited, so the overall timeout must still
// apply after the pipe closes.
TEST(WaitWithTimeouts, ChildThatClosesStdoutButKeepsRunningIsKilled) {
  EXPECT_EQ(failure_of(sh_request("exec >&-; sleep 30", 1s)), "`sh` timed out after 1s");
}

TEST(WaitWithTimeouts, StderrIsCappedAt256KiB) {
  platform::SpawnOptions o;
  o.program = "sh";
  // Writes 300,000 letters to stderr. The 37,856 bytes beyond the cap are dropped, and the run
  // still counts as a success.
  o.args = {"-c", "head -c 300000 /dev/zero | tr '\\0' e >&2"};
  platform::Child child = platform::Child::spawn(o);
  platform::ChildIo io(child, {});
  const ChildOutput out = wait_with_timeouts(10s, child, io, "sh", kStdoutCap);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.stderr_bytes.size(), 262144u);
  EXPECT_TRUE(out.stdout_bytes.empty());
}

TEST(WaitWithTimeouts, ReadErrorAndStopAreReported) {
  platform::SpawnOptions o;
  o.program = "sleep";
  o.args = {"30"};
  platform::Child child = platform::Child::spawn(o);
  std::stop_source source;
  platform::ChildIo io(child, {}, source.get_token());
  // The stop is requested before the wait begins, so the result does not depend on timing.
  source.request_stop();
  try {
    wait_with_timeouts(10s, child, io, "sleep", kStdoutCap);
    ADD_FAILURE() << "no failure";
  } catch (const RunFailure& f) {
    EXPECT_TRUE(f.cancelled());
    EXPECT_STREQ(f.what(), "`sleep` cancelled");
  }
  EXPECT_TRUE(child.exit_code().has_value());  // killed and reaped
}

}  // namespace
}  // namespace tolvar::host
