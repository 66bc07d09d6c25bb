#include "platform/collected_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "proc_util.hpp"
#include "support/eventually.hpp"

namespace tolvar::platform {
namespace {

using namespace std::chrono_literals;
using test_support::kEventWait;

SpawnOptions shell(std::string script) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", std::move(script)};
  return options;
}

TEST(CollectedRun, KeepsEachStreamsHeadAndTheExitCode) {
  const auto run = run_collected(shell("printf out; printf err >&2; exit 3"), Deadline::after(kEventWait));
  EXPECT_EQ(run.end, CollectedRun::End::Exited);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "out");
  EXPECT_EQ(run.err, "err");
  EXPECT_TRUE(run.out_closed);
  EXPECT_TRUE(run.err_closed);
}

TEST(CollectedRun, ATalkativeChildKeepsRunningPastTheCapAndExitsCleanly) {
  // 50,000 bytes on one stream: the head is kept, the rest drained, and the
  // child is not killed by a closed pipe.
  CollectLimits limits;
  limits.keep_bytes = 8192;
  const auto run = run_collected(shell("head -c 50000 /dev/zero | tr '\\0' a; echo done >&2"),
                                 Deadline::after(kEventWait), limits);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, std::string(8192, 'a'));
  EXPECT_EQ(run.err, "done\n");
}

TEST(CollectedRun, ATailLimitKeepsTheLastBytesOfEachStream) {
  CollectLimits limits;
  limits.keep_bytes = 8192;
  limits.keep_tail = true;
  // 40,000 "a" then "end" on standard output; a short standard error.
  const auto run = run_collected(shell("head -c 40000 /dev/zero | tr '\\0' a; printf end; printf tiny >&2"),
                                 Deadline::after(kEventWait), limits);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, std::string(8189, 'a') + "end");
  EXPECT_EQ(run.err, "tiny");
}

TEST(CollectedRun, ATimeOutKillsTheWholeGroup) {
  CollectLimits limits;
  limits.drain_grace = 1s;
  const auto started = std::chrono::steady_clock::now();
  // The grandchild sleeps far longer than any bound here: only the kill ends it in time.
  const auto run = run_collected(shell("sleep 300 & echo $!; wait"), Deadline::after(300ms), limits);
  EXPECT_EQ(run.end, CollectedRun::End::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kEventWait);
  const pid_t grandchild = std::stoi(run.out);
  EXPECT_TRUE(testing::becomes_dead(grandchild));
}

TEST(CollectedRun, AGrandchildHoldingThePipesCannotHoldTheCaller) {
  CollectLimits limits;
  limits.drain_grace = 300ms;
  const auto started = std::chrono::steady_clock::now();
  // A caller held by the pipes would see them close when the grandchild ends.
  const auto run = run_collected(shell("sleep 30 & echo hi"), Deadline::after(2 * kEventWait), limits);
  EXPECT_EQ(run.end, CollectedRun::End::Exited);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.out_closed);
  EXPECT_EQ(run.out, "hi\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, kEventWait);
}

TEST(CollectedRun, AZeroDeadlineStillSeesAChildThatHasAlreadyEnded) {
  // The first look at the child comes before the deadline is judged.
  const auto run = run_collected(shell("exit 0"), Deadline::after(kEventWait));
  EXPECT_EQ(run.end, CollectedRun::End::Exited);
  const auto late = run_collected(shell("sleep 5"), Deadline::after(0s));
  EXPECT_EQ(late.end, CollectedRun::End::TimedOut);
}

TEST(CollectedRun, AMissingProgramIsASpawnError) {
  SpawnOptions options;
  options.program = "tolvar-no-such-program-here";
  try {
    (void)run_collected(options, Deadline::after(1s));
    FAIL() << "started a missing program";
  } catch (const SpawnError& error) {
    EXPECT_TRUE(error.not_found());
  }
}

}  // namespace
}  // namespace tolvar::platform
