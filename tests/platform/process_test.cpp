#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/child_groups.hpp"
#include "platform/child_io.hpp"
#include "platform/process_tree.hpp"
#include "proc_util.hpp"

#include "support/eventually.hpp"

namespace tolvar::platform {
namespace {

using namespace std::chrono_literals;
using test_support::kEventWait;
using testing::becomes_dead;
using testing::is_alive;

// Reads all of the child's standard output (bounded by `limit`).
std::string read_all(Child& child, ChildIoOptions options = {}, Deadline limit = Deadline::after(kEventWait)) {
  ChildIo io(child, std::move(options));
  std::string out;
  while (io.read_stdout(out, limit) == ChildIo::Wake::Data) {
  }
  return out;
}

// Reads lines until `count` pids have been printed.
std::vector<pid_t> read_pids(ChildIo& io, std::size_t count) {
  std::string out;
  std::vector<pid_t> pids;
  const Deadline limit = Deadline::after(kEventWait);
  while (pids.size() < count && io.read_stdout(out, limit) == ChildIo::Wake::Data) {
    pids.clear();
    std::size_t start = 0, newline;
    while ((newline = out.find('\n', start)) != std::string::npos) {
      pids.push_back(std::stoi(out.substr(start, newline - start)));
      start = newline + 1;
    }
  }
  return pids;
}

SpawnOptions sh(std::string script) {
  SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", std::move(script)};
  return o;
}

TEST(Process, RunsArgvWithoutShellInterpretation) {
  SpawnOptions o;
  o.program = "printf";
  o.args = {"%s|", "$HOME", "a b", "*"};
  Child child = Child::spawn(o);
  EXPECT_EQ(read_all(child), "$HOME|a b|*|");
  EXPECT_EQ(child.wait(), 0);
}

TEST(Process, PipesStdinThroughCatWithoutDeadlock) {
  // More than any pipe buffer in both directions at once.
  std::string big(1 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = '\n';
  SpawnOptions o;
  o.program = "cat";
  o.stdin_mode = Stdio::Pipe;
  Child child = Child::spawn(o);
  ChildIoOptions io;
  io.stdin_bytes = big;
  io.feed_stdin = true;
  EXPECT_EQ(read_all(child, io), big);
  EXPECT_EQ(child.wait(), 0);
}

TEST(Process, AppliesWorkingDirectoryAndEnvironmentChanges) {
  ::setenv("TOLVAR_TEST_DROP_ME", "present", 1);
  const auto dir = std::filesystem::temp_directory_path();
  SpawnOptions o = sh("pwd; echo \"${TOLVAR_TEST_ADDED}-${TOLVAR_TEST_DROP_ME:-gone}\"");
  o.cwd = dir;
  o.env = {{"TOLVAR_TEST_ADDED", "yes"}, {"TOLVAR_TEST_DROP_ME", ""}};
  Child child = Child::spawn(o);
  const std::string out = read_all(child);
  EXPECT_EQ(out, std::filesystem::canonical(dir).string() + "\nyes-gone\n");
  ::unsetenv("TOLVAR_TEST_DROP_ME");
}

// A child started in another folder finds that folder in PWD, as after a
// shell's `cd` (a program may take its project from PWD rather than from its
// working directory); a PWD the caller sets itself is kept. Both ways of
// starting a child: plain and below a keeper.
TEST(Process, AWorkingDirectoryIsAlsoTheChildsPwd) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pwd-child";
  std::filesystem::create_directories(dir);
  ASSERT_NE(std::getenv("PWD") ? std::string(std::getenv("PWD")) : std::string(), dir.string());
  for (const bool contained : {false, true}) {
    SCOPED_TRACE(contained ? "contained" : "plain");
    SpawnOptions o;
    o.program = "printenv";
    o.args = {"PWD"};
    o.cwd = dir;
    o.contained = contained;
    Child moved = Child::spawn(o);
    EXPECT_EQ(read_all(moved), dir.string() + "\n");
    EXPECT_EQ(moved.wait(), 0);
    o.env = {{"PWD", "/chosen"}};
    Child chosen = Child::spawn(o);
    EXPECT_EQ(read_all(chosen), "/chosen\n");
    EXPECT_EQ(chosen.wait(), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(Process, NullStreamsGiveEndOfInput) {
  SpawnOptions o = sh("cat; echo done");
  o.stdin_mode = Stdio::Null;
  Child child = Child::spawn(o);
  EXPECT_EQ(read_all(child), "done\n");
}

TEST(Process, MissingProgramIsNotFound) {
  for (const char* program : {"tolvar-no-such-program-xyz", "/nonexistent/dir/prog"}) {
    SpawnOptions o;
    o.program = program;
    try {
      Child::spawn(o);
      ADD_FAILURE() << program << " started";
    } catch (const SpawnError& e) {
      EXPECT_TRUE(e.not_found()) << program << ": " << e.what();
    }
  }
}

TEST(Process, MissingWorkingDirectoryIsNotMistakenForMissingProgram) {
  SpawnOptions o = sh("true");
  o.cwd = "/nonexistent/tolvar/dir";
  try {
    Child::spawn(o);
    ADD_FAILURE() << "started";
  } catch (const SpawnError& e) {
    EXPECT_FALSE(e.not_found());
    EXPECT_NE(std::string(e.what()).find("working directory"), std::string::npos);
  }
}

TEST(Process, ChildRunsInItsOwnProcessGroup) {
  Child child = Child::spawn(sh("sleep 30"));
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  EXPECT_NE(::getpgid(child.pid()), ::getpgrp());
}

TEST(Process, AGroupWatchSeesTheGroupsStartedOnItsThreadOnly) {
  std::vector<pid_t> seen;
  std::vector<pid_t> seen_inner;
  pid_t outer_pid = -1;
  pid_t inner_pid = -1;
  pid_t other_thread_pid = -1;
  {
    const ChildGroupWatch watch([&](pid_t group) { seen.push_back(group); });
    Child outer = Child::spawn(sh("true"));
    outer_pid = outer.pid();
    {
      // The innermost watch takes what starts while it lives.
      const ChildGroupWatch inner([&](pid_t group) { seen_inner.push_back(group); });
      Child nested = Child::spawn(sh("true"));
      inner_pid = nested.pid();
    }
    std::thread([&] {
      Child elsewhere = Child::spawn(sh("true"));
      other_thread_pid = elsewhere.pid();
    }).join();
  }
  Child after = Child::spawn(sh("true"));
  EXPECT_EQ(seen, std::vector<pid_t>{outer_pid});
  EXPECT_EQ(seen_inner, std::vector<pid_t>{inner_pid});
  // Neither the other thread's child nor one started after the watch is seen.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), other_thread_pid), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), after.pid()), 0);
}

TEST(Process, ExitCodesAndSignals) {
  Child exits = Child::spawn(sh("exit 3"));
  EXPECT_EQ(exits.wait(), 3);
  Child killed = Child::spawn(sh("kill -9 $$"));
  EXPECT_EQ(killed.wait(), 128 + 9);
}

TEST(Process, TryWaitNeverBlocksAndWaitUntilHonoursDeadlineAndStop) {
  Child child = Child::spawn(sh("sleep 30"));
  EXPECT_FALSE(child.try_wait());
  EXPECT_FALSE(child.wait_until(Deadline::after(50ms)));
  std::stop_source source;
  std::jthread stopper([&] { source.request_stop(); });
  EXPECT_FALSE(child.wait_until(Deadline::never(), source.get_token()));
  Child quick = Child::spawn(sh("exit 7"));
  EXPECT_EQ(quick.wait_until(Deadline::after(kEventWait)), 7);
  EXPECT_EQ(quick.try_wait(), 7);
}

// The whole tree dies with the owner: a grandchild in the group and one that
// moved to its own session (out of the group) alike.
TEST(Process, DroppingChildKillsGroupAndEscapedDescendants) {
  std::vector<pid_t> pids;
  {
    SpawnOptions o = sh("sleep 300 & echo $!; setsid sleep 300 & echo $!; echo $$; wait");
    Child child = Child::spawn(o);
    ChildIo io(child, {});
    pids = read_pids(io, 3);
    ASSERT_EQ(pids.size(), 3u);
    for (pid_t p : pids) ASSERT_TRUE(is_alive(p)) << p;
    // The second sleep leaves the group (setsid runs just after its pid is printed).
    test_support::eventually([&] { return ::getpgid(pids[1]) != child.pid(); });
    ASSERT_NE(::getpgid(pids[1]), child.pid());
  }
  for (pid_t p : pids) EXPECT_TRUE(becomes_dead(p)) << "still alive: " << p;
}

TEST(Process, KillProcessTreeEndsDescendantsOfARunningChild) {
  Child child = Child::spawn(sh("sh -c 'sleep 300 & echo $!; wait' & wait"));
  ChildIo io(child, {});
  const auto pids = read_pids(io, 1);
  ASSERT_EQ(pids.size(), 1u);
  const auto found = descendants_of(child.pid());
  EXPECT_NE(std::find(found.begin(), found.end(), pids[0]), found.end());
  kill_process_tree(child);
  EXPECT_EQ(child.wait(), 128 + 9);
  EXPECT_TRUE(becomes_dead(pids[0]));
}

// Trees whose every member prints its pid once it is up: each must be found
// whole from the kernel's child links, the same set a scan of every
// process's parent finds, and ended by the kill.
struct TreeShape {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::size_t members;
};

TEST(Process, EveryShapeOfTreeIsFoundFromItsLinksAsAFullScanFindsItAndEnded) {
  const std::vector<TreeShape> shapes = {
      {"a child and its child", "sh", {"-c", "sh -c 'sleep 300 & echo $!; wait' & echo $!; wait"}, 2},
      {"a child that left the group", "sh", {"-c", "setsid sleep 300 & echo $!; wait"}, 1},
      // A child forked by a worker thread is that thread's child, not the
      // main thread's: every thread's links must be read.
      {"a child of a worker thread",
       "python3",
       {"-c",
        "import subprocess, threading\n"
        "up = threading.Event()\n"
        "def spawn():\n"
        "    child = subprocess.Popen(['sleep', '300'])\n"
        "    print(child.pid, flush=True)\n"
        "    up.wait()\n"
        "threading.Thread(target=spawn, daemon=True).start()\n"
        "up.wait()\n"},
       1},
  };
  for (const TreeShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    SpawnOptions o;
    o.program = shape.program;
    o.args = shape.args;
    Child child = Child::spawn(o);
    ChildIo io(child, {});
    const std::vector<pid_t> printed = read_pids(io, shape.members);
    ASSERT_EQ(printed.size(), shape.members);
    std::vector<pid_t> linked = descendants_of(child.pid());
    std::vector<pid_t> scanned = descendants_by_full_scan(child.pid());
    std::sort(linked.begin(), linked.end());
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(linked, scanned);
    for (pid_t pid : printed) EXPECT_TRUE(std::binary_search(linked.begin(), linked.end(), pid)) << pid;
    EXPECT_EQ(std::count(linked.begin(), linked.end(), child.pid()), 0) << "the root is not its own descendant";
    kill_process_tree(child);
    EXPECT_EQ(child.wait(), 128 + 9);
    for (pid_t pid : printed) EXPECT_TRUE(becomes_dead(pid)) << "still alive: " << pid;
  }
}

TEST(Process, AProcessThatIsGoneHasNoDescendants) {
  Child child = Child::spawn(sh("exit 0"));
  const pid_t gone = child.pid();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_TRUE(descendants_of(gone).empty());
}

TEST(Process, GroupIsKilledEvenAfterTheLeaderExited) {
  // The leader exits at once; its background child keeps the group alive.
  std::vector<pid_t> pids;
  {
    Child child = Child::spawn(sh("sleep 300 >/dev/null 2>&1 & echo $!"));
    ChildIo io(child, {});
    pids = read_pids(io, 1);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(child.wait_until(Deadline::after(kEventWait)));
    EXPECT_TRUE(is_alive(pids[0]));
  }
  EXPECT_TRUE(becomes_dead(pids[0]));
}

// What a child's tree needed kept is released once, after the child has
// been reaped (its pid no longer waitable), by whichever owner reaps it.
class ReleaseRecord final : public HeldUntilReaped {
 public:
  ReleaseRecord(pid_t pid, std::vector<std::string>& seen) : pid_(pid), seen_(seen) {}
  void release_after_reap() noexcept override {
    errno = 0;
    const bool reaped = ::waitpid(pid_, nullptr, WNOHANG) == -1 && errno == ECHILD;
    seen_.push_back(reaped ? "released after the reap" : "released before the reap");
  }

 private:
  pid_t pid_;
  std::vector<std::string>& seen_;
};

TEST(Process, WhatTheTreeNeededIsReleasedOnceWhenTheChildIsReaped) {
  enum class End { Dropped, LeftItsGroup, MovedThenDropped, MovedOver };
  for (const End end : {End::Dropped, End::LeftItsGroup, End::MovedThenDropped, End::MovedOver}) {
    std::vector<std::string> seen;
    {
      Child child = Child::spawn(sh("exit 3"));
      child.keep_until_reaped(std::make_unique<ReleaseRecord>(child.pid(), seen));
      EXPECT_EQ(child.wait_until(Deadline::after(kEventWait)), 3);
      EXPECT_TRUE(seen.empty()) << "released while the child still held its pid";
      switch (end) {
        case End::Dropped:
          break;
        case End::LeftItsGroup:
          EXPECT_EQ(child.wait_and_leave_group(), 3);
          EXPECT_EQ(seen.size(), 1u);
          break;
        case End::MovedThenDropped: {
          Child owner = std::move(child);
          EXPECT_TRUE(seen.empty());
          break;
        }
        case End::MovedOver: {
          // The owner it replaces is reaped and released first; the moved one
          // goes with its new owner.
          std::vector<std::string> replaced;
          Child other = Child::spawn(sh("exit 5"));
          other.keep_until_reaped(std::make_unique<ReleaseRecord>(other.pid(), replaced));
          other = std::move(child);
          EXPECT_EQ(replaced, std::vector<std::string>{"released after the reap"});
          EXPECT_TRUE(seen.empty());
          break;
        }
      }
    }
    EXPECT_EQ(seen, std::vector<std::string>{"released after the reap"}) << static_cast<int>(end);
  }
}

// The exited child is kept as a zombie until the owner is dropped, so its pid
// and process group cannot be reused by an unrelated process meanwhile.
TEST(Process, ExitedChildKeepsItsPidUntilDropped) {
  pid_t pid = -1;
  {
    Child child = Child::spawn(sh("exit 4"));
    pid = child.pid();
    EXPECT_EQ(child.wait_until(Deadline::after(kEventWait)), 4);
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    EXPECT_FALSE(is_alive(pid));  // a zombie
  }
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/stat") && is_alive(pid));
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildIo, StderrKeepsItsHeadAndTheChildIsNeverBlocked) {
  Child child = Child::spawn(sh("head -c 300000 /dev/zero | tr '\\0' e >&2; echo ok"));
  ChildIo io(child, {});
  std::string out;
  const Deadline limit = Deadline::after(kEventWait);
  while (io.read_stdout(out, limit) == ChildIo::Wake::Data) {
  }
  ASSERT_EQ(io.wait_exit(limit), ChildIo::Wake::Exited);
  io.finish_streams(Deadline::after(kEventWait));
  EXPECT_EQ(out, "ok\n");
  EXPECT_EQ(child.exit_code(), 0);
  EXPECT_EQ(io.stderr_bytes().bytes().size(), 262144u);
  EXPECT_EQ(io.stderr_bytes().total(), 300000u);
}

TEST(ChildIo, ReadTimesOutAndStopCancels) {
  Child child = Child::spawn(sh("sleep 30"));
  std::stop_source source;
  ChildIo io(child, {}, source.get_token());
  std::string out;
  EXPECT_EQ(io.read_stdout(out, Deadline::after(30ms)), ChildIo::Wake::Timeout);
  source.request_stop();
  EXPECT_EQ(io.read_stdout(out, Deadline::never()), ChildIo::Wake::Stopped);
  EXPECT_EQ(io.wait_exit(Deadline::never()), ChildIo::Wake::Stopped);
}

TEST(ChildIo, ChildThatClosesItsInputEarlyDoesNotHurtUs) {
  SpawnOptions o = sh("exec 0<&-; echo closed");
  o.stdin_mode = Stdio::Pipe;
  Child child = Child::spawn(o);
  ChildIoOptions options;
  options.stdin_bytes = std::string(1 << 20, 'p');
  options.feed_stdin = true;
  ChildIo io(child, options);
  std::string out;
  const Deadline limit = Deadline::after(kEventWait);
  while (io.read_stdout(out, limit) == ChildIo::Wake::Data) {
  }
  io.finish_streams(Deadline::after(kEventWait));
  EXPECT_EQ(out, "closed\n");
  EXPECT_TRUE(io.stdin_done());
}

}  // namespace
}  // namespace tolvar::platform
