/*
 * Drives run_streaming against a scripted fake base and checks what reaches the line handler, what
 * is stored as output and how each failure is worded. A test sets its environment overrides and
 * the fake's steps first, then builds a request and usually passes it to stream(), which folds
 * lines, output and failure text into one Outcome. Cancellation goes through a stop source whose
 * token sits in the request, so a handler can end the run it is called from. The last test needs
 * no process: it maps failure texts and RunFailure objects to runtime errors.
 */
#include "host/streaming_run.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "../platform/proc_util.hpp"
#include "fake_base.hpp"

namespace tolvar::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeBase;
using testing::ScopedEnv;
using testing::fake_bin;

// The 20s default only bounds a run that hangs; tests about timing pass their own limit, and tests
// about stopping pass 60s so that the stop comes first.
RunRequest streaming_fake_request(std::chrono::nanoseconds timeout = 20s) {
  RunRequest r;
  r.timeout = timeout;
  r.program = fake_bin("claude");
  r.cwd = default_workspace();
  return r;
}

// An empty failure means the run returned normally. After a failure output stays empty, while
// lines keeps what was delivered before it.
struct Outcome {
  std::vector<std::string> lines;
  std::string output;
  std::string failure;
};

// Catches RunFailure alone, so an exception of another type escapes and fails the test instead of
// passing for a run failure.
Outcome stream(const RunRequest& r) {
  Outcome o;
  try {
    o.output = run_streaming(r, [&](const std::string& line) { o.lines.push_back(line); });
  } catch (const RunFailure& f) {
    o.failure = f.what();
  }
  return o;
}

TEST(RunStreaming, DeliversEveryLineAndStripsLineEndings) {
  FakeBase fake;
  fake.steps(json::array({{{"raw", "one\r\r\n\r\n\x1b[1mtwo\x1b[0m\nlast"}}}));
  const Outcome o = stream(streaming_fake_request());
  EXPECT_EQ(o.failure, "");
  // The handler gets "one\r\r\n" as "one", with both carriage returns gone, a blank line as an
  // empty string, and "last" although no line feed ends it. Escape sequences stay in the delivered
  // lines and are removed only from the stored output.
  EXPECT_EQ(o.lines, (std::vector<std::string>{"one", "", "\x1b[1mtwo\x1b[0m", "last"}));
  EXPECT_EQ(o.output, "one\n\ntwo\nlast");
}

TEST(RunStreaming, StoredOutputStopsAt256KiBWithMarkerLine) {
  FakeBase fake;
  fake.steps(json::array({{{"lines", 3000}, {"width", 100}}}));
  const Outcome o = stream(streaming_fake_request());
  // The cap applies to the stored text alone: the handler still sees all 3000 lines.
  EXPECT_EQ(o.lines.size(), 3000u);
  const std::string line(100, 'x');
  std::string expected;
  // Each stored line takes 101 bytes with its line feed. 2595 of them make 262095 bytes, within
  // the 262144 of 256 KiB; one more would make 262196, so the cut falls on a whole line.
  for (int i = 0; i < 2595; ++i) expected += line + "\n";
  expected += "...[tolvar: stdout truncated at 256 KiB]";
  EXPECT_EQ(o.output, expected);
}

TEST(RunStreaming, IdleTimeoutAfterOutputCountsLines) {
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "1");
  FakeBase fake;
  fake.steps(json::array({{{"out", "{\"type\":\"system\"}"}}, {{"sleep", 30}}}));
  const Outcome o = stream(streaming_fake_request());
  EXPECT_EQ(o.failure, "`" + fake_bin("claude") +
                           "` idle timeout: no stdout for 1s (stream-json hang? lines so far: 1). Set "
                           "TOLVAR_IDLE_TIMEOUT_SECS to adjust.");
}

TEST(RunStreaming, SilentChildGetsTheOverallTimeout) {
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "1");
  FakeBase fake;
  fake.steps(json::array({{{"sleep", 30}}}));
  // The idle limit of 1s does not count before the first output, so the overall 1500ms ends this
  // run, and the message gives it in whole seconds, rounded down.
  EXPECT_EQ(stream(streaming_fake_request(1500ms)).failure, "`" + fake_bin("claude") + "` timed out after 1s");
}

TEST(RunStreaming, ExitTexts) {
  FakeBase fake;
  const std::string label = "`" + fake_bin("claude") + "`";
  fake.steps(json::array({{{"err", "word"}}, {{"exit", 2}}}));
  EXPECT_EQ(stream(streaming_fake_request()).failure, label + " exited with code 2: word");
  // Blank stdout with a stderr of one newline fails here (unlike the capped run).
  fake.steps(json::array({{{"out", "  "}}, {{"err", ""}}}));
  EXPECT_EQ(stream(streaming_fake_request()).failure, label + " exited 0 but stdout is empty — stderr: ");
  // With no steps the fake writes nothing to either stream and exits 0, which counts as success
  // with empty output, unlike the blank stdout above.
  fake.steps(json::array());
  const Outcome empty = stream(streaming_fake_request());
  EXPECT_EQ(empty.failure, "");
  EXPECT_EQ(empty.output, "");
  RunRequest missing = streaming_fake_request();
  missing.program = "tolvar-missing-base";
  EXPECT_EQ(stream(missing).failure, "`tolvar-missing-base` not found on PATH");
}

TEST(RunStreaming, PromptOverBudgetGoesOnStdin) {
  ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "100");
  FakeBase fake;
  fake.steps(json::array({{{"echo_stdin", true}}}));
  RunRequest r = streaming_fake_request();
  r.args = {"-p"};
  // 200 characters against a budget of 100: the prompt must be missing from the arguments and come
  // back through the echoed stdin.
  r.prompt = std::string(200, 'q');
  const Outcome o = stream(r);
  EXPECT_EQ(o.output, r.prompt);
  EXPECT_EQ(testing::argv_of(fake.starts().at(0)), std::vector<std::string>{"-p"});
}

// No base call can leave a process behind: stopping a run kills the base and
// the grandchild it started.
TEST(RunStreaming, CancellationKillsTheBaseAndItsGrandchild) {
  FakeBase fake;
  fake.steps(json::array({{{"grandchild", true}}, {{"out", "started"}}, {{"sleep", 300}}}));
  std::stop_source source;
  RunRequest r = streaming_fake_request(60s);
  r.stop = source.get_token();
  std::string failure;
  bool cancelled = false;
  try {
    // The grandchild is started before "started" is written, so it already exists when this
    // handler asks for the stop. The call is made directly because stream() would drop the
    // cancelled() flag.
    run_streaming(r, [&](const std::string&) { source.request_stop(); });
  } catch (const RunFailure& f) {
    failure = f.what();
    cancelled = f.cancelled();
  }
  EXPECT_TRUE(cancelled) << failure;
  std::vector<pid_t> pids;
  for (const auto& record : fake.records()) pids.push_back(record["pid"].get<pid_t>());
  // Without both pids, the loop below could pass with a process unchecked.
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t p : pids) EXPECT_TRUE(platform::testing::becomes_dead(p)) << "left alive: " << p;
}

// A base that never writes its output but says why on standard error is
// heard while the run waits: each stderr line comes as it is written, and
// the caller may end the run on it. Without the live hand-over this run
// would wait out its minute.
TEST(RunStreaming, StandardErrorLinesComeWhileOutputIsSilent) {
  FakeBase fake;
  fake.steps(json::array({{{"err", "first words"}}, {{"err", "second words\r"}}, {{"sleep", 300}}}));
  std::stop_source source;
  RunRequest r = streaming_fake_request(60s);
  r.stop = source.get_token();
  std::vector<std::string> said;
  r.on_stderr_line = [&](const std::string& line) {
    said.push_back(line);
    if (said.size() == 2) source.request_stop();
  };
  const Outcome o = stream(r);
  EXPECT_NE(o.failure.find("cancelled"), std::string::npos) << o.failure;
  EXPECT_TRUE(o.lines.empty());
  EXPECT_EQ(said, (std::vector<std::string>{"first words", "second words"}));
}

// Standard error's last line without a line feed is handed over at the end,
// and the output is what it was without the handler.
TEST(RunStreaming, StandardErrorLinesAndOutputBothArrive) {
  FakeBase fake;
  fake.steps(json::array({{{"err", "warned"}}, {{"out", "answer"}}, {{"err_bytes", 3}}}));
  RunRequest r = streaming_fake_request();
  std::vector<std::string> said;
  r.on_stderr_line = [&](const std::string& line) { said.push_back(line); };
  const Outcome o = stream(r);
  EXPECT_EQ(o.failure, "");
  EXPECT_EQ(o.output, "answer");
  EXPECT_EQ(said, (std::vector<std::string>{"warned", "eee"}));
}

TEST(RunStreaming, GrandchildHoldingThePipeIsKilledAtTimeout) {
  ScopedEnv idle("TOLVAR_IDLE_TIMEOUT_SECS", "1");
  FakeBase fake;
  fake.steps(json::array({{{"grandchild", true}}, {{"out", "x"}}}));  // the base exits; sleep keeps stdout open
  const Outcome o = stream(streaming_fake_request(10s));
  // The exited base gives no end of file while the grandchild holds stdout, so the 1s idle limit,
  // counted from "x", fires well before the 10s overall one.
  EXPECT_NE(o.failure.find("idle timeout"), std::string::npos) << o.failure;
  for (const auto& record : fake.records())
    EXPECT_TRUE(platform::testing::becomes_dead(record["pid"].get<pid_t>()));
}

TEST(MapSubprocessError, Table) {
  // The seconds are read from the text, as in 600 from "timed out after 600s"; a timeout with no
  // readable number, such as "after soon", falls back to 300. Texts that are not timeouts carry 0.
  const struct {
    std::string text;
    runtime::RuntimeError::Kind kind;
    std::uint64_t secs;
  } cases[] = {
      {"`codex` timed out after 600s", runtime::RuntimeError::Kind::Timeout, 600},
      {"`claude` idle timeout: no stdout for 300s (stream-json hang? lines so far: 3). Set TOLVAR_IDLE_TIMEOUT_SECS "
       "to adjust.",
       runtime::RuntimeError::Kind::Timeout, 300},
      {"`x` timed out after 45s of stdout silence (hang while holding the pipe open? bytes so far: 9).",
       runtime::RuntimeError::Kind::Timeout, 45},
      {"`x` timed out", runtime::RuntimeError::Kind::Timeout, 300},
      {"`x` timed out after soon", runtime::RuntimeError::Kind::Timeout, 300},
      {"`x` exited with code 2: boom", runtime::RuntimeError::Kind::HostProcess, 0},
      // The base's own words are not our clock.
      {"`codex` exited with code 1: ssl handshake timed out", runtime::RuntimeError::Kind::HostProcess, 0},
      {"`x` failed: the request timed out after 300s", runtime::RuntimeError::Kind::HostProcess, 0},
  };
  for (const auto& c : cases) {
    const auto e = map_subprocess_error(c.text);
    EXPECT_EQ(e.kind(), c.kind) << c.text;
    EXPECT_EQ(e.secs(), c.secs) << c.text;
    // The whole text is kept as detail, whichever kind was chosen.
    EXPECT_EQ(e.detail(), c.text);
  }
  EXPECT_EQ(map_run_failure(RunFailure("`x` cancelled", true)).kind(), runtime::RuntimeError::Kind::Cancelled);
  // A failure's kind decides, whatever its text says.
  const auto exited = map_run_failure(RunFailure::exited("`codex` exited with code 1: ssl handshake timed out", ""));
  EXPECT_EQ(exited.kind(), runtime::RuntimeError::Kind::HostProcess);
  const auto ours = map_run_failure(RunFailure::timed_out("`codex` timed out after 45s", 45));
  EXPECT_EQ(ours.kind(), runtime::RuntimeError::Kind::Timeout);
  EXPECT_EQ(ours.secs(), 45u);
}

}  // namespace
}  // namespace tolvar::host
