// What a base leaves running when it ends: processes that left its process
// group and tree in each of the usual ways (a new session with setsid, a
// hang-up-proof nohup child, a double fork). Started on a floor or under its
// keeper alone, none of them outlives the base: when the `Child` has ended,
// nothing is left to read the gate fifo they all block on, so none can go on
// to write the file it writes once let through. Started plainly, they do
// live on (the same script, to show the test sees the fault).

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/child_io.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "platform/read_only_floor.hpp"
#include "proc_util.hpp"
#include "start_modes.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::Mode;
using testing::mode_name;

// The three ways out of a tree. Each orphan holds the gate open, marks that
// it started, then blocks reading a line from it; let through, it writes its
// late file: the write the base's end must prevent.
std::string leaving_base(const fs::path& root, const std::string& after) {
  const std::string r = root.string();
  auto orphan = [&](const std::string& n) {
    return "sh -c 'exec 3<> " + r + "/gate; touch " + r + "/started" + n + "; read x <&3; echo late > " + r + "/late" + n +
           "'";
  };
  return "setsid " + orphan("1") + " </dev/null >/dev/null 2>&1 &\n" +  //
         "nohup " + orphan("2") + " </dev/null >/dev/null 2>&1 &\n" +   //
         "( " + orphan("3") + " </dev/null >/dev/null 2>&1 & )\n" +     //
         "while ! [ -e " + r + "/started1 ] || ! [ -e " + r + "/started2 ] || ! [ -e " + r +
         "/started3 ]; do sleep 0.01; done\n" + after;
}

class SessionProcesses : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    ASSERT_EQ(::mkfifo(gate().c_str(), 0600), 0);
    if (const auto skip = testing::start_the_way(GetParam(), root_, options_)) GTEST_SKIP() << *skip;
    options_.program = "/bin/sh";
    options_.cwd = root_;
    options_.stderr_mode = Stdio::Null;
  }

  fs::path gate() const { return root_ / "gate"; }

  // Whether anything still holds the gate open for reading: a writer's
  // open finds a reader, or no reader at all (ENXIO). Opening gives the
  // readers nothing to read, so it lets none through.
  bool gate_has_reader() const {
    const int fd = ::open(gate().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    EXPECT_EQ(errno, ENXIO);
    return false;
  }

  // Lets every orphan still waiting through, and waits for their late files.
  void let_through_and_wait() {
    const int fd = ::open(gate().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "1\n2\n3\n", 6), 6);
    for (const char* n : {"1", "2", "3"})
      EXPECT_TRUE(test_support::eventually([&] { return fs::exists(root_ / (std::string("late") + n)); }));
    ::close(fd);
  }

  void expect_nothing_left() {
    EXPECT_FALSE(gate_has_reader()) << "a process the base left running outlived it";
    for (const char* n : {"1", "2", "3"}) EXPECT_FALSE(fs::exists(root_ / (std::string("late") + n))) << n;
  }

  test_support::TempDir dir_;
  fs::path root_;
  SpawnOptions options_;
};

TEST_P(SessionProcesses, NothingTheBaseLeftRunningOutlivesIt) {
  options_.args = {"-c", leaving_base(root_, "exit 3\n")};
  Child base = Child::spawn(options_);
  // The base's own exit code comes through whatever stands between.
  EXPECT_EQ(base.wait(), 3);
  if (GetParam() == Mode::Plain) {
    EXPECT_TRUE(gate_has_reader()) << "without a keeper the orphans should live on";
    let_through_and_wait();
    return;
  }
  // Once the start has ended, its whole tree has: nothing to wait for.
  expect_nothing_left();
}

TEST_P(SessionProcesses, DroppingARunningBaseEndsWhatLeftIt) {
  if (GetParam() == Mode::Plain) GTEST_SKIP() << "the plain start's kill reaches only what stayed in its tree";
  options_.args = {"-c", leaving_base(root_, "echo ready; exec 4<> " + gate().string() + "; read x <&4\n")};
  {
    Child base = Child::spawn(options_);
    ChildIo io(base, {});
    std::string out;
    while (out.find("ready\n") == std::string::npos && io.read_stdout(out, Deadline::after(60s)) == ChildIo::Wake::Data) {
    }
    ASSERT_EQ(out, "ready\n");
    ASSERT_TRUE(gate_has_reader());
  }
  // The drop ends and reaps the keeper; what it kept goes with it, at once
  // under the PID namespace and as the keeper sweeps elsewhere.
  EXPECT_TRUE(test_support::eventually([&] { return !gate_has_reader(); }))
      << "a process the base left running outlived the drop";
  for (const char* n : {"1", "2", "3"}) EXPECT_FALSE(fs::exists(root_ / (std::string("late") + n))) << n;
}

// What the ending signal handlers do (and a caller that gives up on a
// fork): a kill of the start's process group. The keeper is not in that
// group, so it lives to end what left it.
TEST_P(SessionProcesses, AKillOfTheGroupEndsWhatLeftIt) {
  if (GetParam() == Mode::Plain) GTEST_SKIP() << "the plain start's group kill reaches only its group";
  options_.args = {"-c", leaving_base(root_, "echo ready; exec 4<> " + gate().string() + "; read x <&4\n")};
  Child base = Child::spawn(options_);
  ChildIo io(base, {});
  std::string out;
  while (out.find("ready\n") == std::string::npos && io.read_stdout(out, Deadline::after(60s)) == ChildIo::Wake::Data) {
  }
  ASSERT_EQ(out, "ready\n");
  ASSERT_EQ(::kill(-base.pid(), SIGKILL), 0);
  EXPECT_EQ(base.wait(), 128 + SIGKILL);
  expect_nothing_left();
}

// An orphan that ends while the base still runs is reaped at once by the
// keeper: it leaves no zombie behind for the rest of the session.
TEST_P(SessionProcesses, OrphansThatEndAreReaped) {
  if (GetParam() == Mode::Plain) GTEST_SKIP() << "a plain start's orphans are the system's to reap";
  const std::string r = root_.string();
  options_.args = {"-c", "( sh -c 'touch " + r + "/gone' & ); while ! [ -e " + r +
                             "/gone ]; do sleep 0.01; done; echo ready; exec 4<> " + gate().string() + "; read x <&4\n"};
  Child base = Child::spawn(options_);
  ChildIo io(base, {});
  std::string out;
  while (out.find("ready\n") == std::string::npos && io.read_stdout(out, Deadline::after(60s)) == ChildIo::Wake::Data) {
  }
  ASSERT_EQ(out, "ready\n");
  // Below the keeper: the base's shell alone, no zombie beside it.
  EXPECT_TRUE(test_support::eventually([&] { return descendants_of(base.pid()).size() == 1; }))
      << descendants_of(base.pid()).size() << " processes below the keeper";
  for (pid_t pid : descendants_of(base.pid())) EXPECT_TRUE(testing::is_alive(pid)) << pid;
}

// Resident memory of `pid` in kilobytes, from its status; -1 when unread.
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// The state letter of `pid` from its stat line ("pid (comm) S ..."); 0 when unread.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
}

// The keeper stays for as long as the base runs, a whole session: it must
// not hold on to what tolvar held when it started the base (a fork that
// never execs shares every page tolvar had in memory).
TEST_P(SessionProcesses, TheKeeperDoesNotHoldTolvarsMemory) {
  if (GetParam() == Mode::Plain) GTEST_SKIP() << "a plain start has no keeper";
  std::vector<char> held(256u << 20);
  for (std::size_t i = 0; i < held.size(); i += 4096) held[i] = static_cast<char>(i >> 12);
  options_.args = {"-c", "echo ready; exec 4<> " + gate().string() + "; read x <&4\n"};
  Child base = Child::spawn(options_);
  ChildIo io(base, {});
  std::string out;
  while (out.find("ready\n") == std::string::npos && io.read_stdout(out, Deadline::after(60s)) == ChildIo::Wake::Data) {
  }
  ASSERT_EQ(out, "ready\n");
  // Measured once the keeper waits: in the middle of its start its memory
  // is not yet what it will hold.
  EXPECT_TRUE(test_support::eventually([&] { return process_state(base.pid()) == 'S'; }));
  const long ours = resident_kb(::getpid());
  const long keeper = resident_kb(base.pid());
  ASSERT_GT(ours, 256L << 10);
  ASSERT_GT(keeper, 0);
  RecordProperty("keeper_kb", std::to_string(keeper));
  EXPECT_LT(keeper, ours / 8) << "the keeper holds " << keeper << " kB of our " << ours << " kB";
  EXPECT_GT(held[4096], 0);  // the held pages stay in use until here
  ASSERT_EQ(::kill(-base.pid(), SIGKILL), 0);
  EXPECT_EQ(base.wait(), 128 + SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(EveryStart, SessionProcesses,
                         ::testing::Values(Mode::Plain, Mode::Keeper, Mode::Kernel, Mode::Landlock),
                         [](const auto& info) { return mode_name(info.param); });

// Inside the kernel floor the tree is a PID namespace of its own with its own
// /proc: a pid it reads names the same process there, and tolvar's own
// processes are not there to read.
TEST(SessionProcessesKernel, TheTreeSeesOnlyItself) {
  if (!kernel_floor_support().available) GTEST_SKIP() << kernel_floor_support().reason();
  test_support::TempDir dir;
  ReadOnlyFloor floor;
  floor.paths.emplace_back(dir.path(), false);
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "echo $$; [ -e /proc/" + std::to_string(::getpid()) + " ] && echo tolvar-visible; "
                        "[ \"$(cat /proc/$$/comm)\" = sh ] && echo own-proc; true"};
  options.cwd = dir.path();
  options.stderr_mode = Stdio::Null;
  Child child = Child::spawn(options, floor);
  ChildIo io(child, {});
  std::string out;
  while (io.read_stdout(out, Deadline::after(60s)) == ChildIo::Wake::Data) {
  }
  EXPECT_EQ(child.wait(), 0) << out;
  // The keeper is the namespace's init; the program comes next.
  EXPECT_EQ(out.substr(0, out.find('\n')), "2");
  if (out.find("own-proc") == std::string::npos)
    GTEST_SKIP() << "the kernel refused the tree a /proc of its own here (a masked /proc)";
  EXPECT_EQ(out.find("tolvar-visible"), std::string::npos) << out;
}

}  // namespace
}  // namespace tolvar::platform
