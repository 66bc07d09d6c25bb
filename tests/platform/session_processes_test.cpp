#include "platform/session_processes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.hpp"
#include "platform/read_only_floor.hpp"
#include "proc_util.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::platform {
namespace {

namespace fs = std::filesystem;
using testing::is_alive;

std::optional<pid_t> read_pid(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
  return std::nullopt;
}

// A fake base that leaves three processes behind, each out of its reach in
// another way: a new session (setsid), a hang-up-proof child (nohup) and a
// double fork. Each writes its pid, then blocks on the gate fifo and, once
// let through, writes its file: the write the session's end must prevent.
std::string leaving_base(const fs::path& root) {
  const std::string r = root.string();
  auto orphan = [&](const std::string& n) {
    return "sh -c 'echo $$ > " + r + "/pid" + n + "; exec 3< " + r + "/gate; echo late > " + r + "/late" + n + "'";
  };
  return "setsid " + orphan("1") + " </dev/null >/dev/null 2>&1 &\n" +
         "nohup " + orphan("2") + " </dev/null >/dev/null 2>&1 &\n" +
         "( " + orphan("3") + " </dev/null >/dev/null 2>&1 & )\n" + "exit 0\n";
}

enum class Mode { None, Kernel, Landlock };

std::optional<ReadOnlyFloor> floor_for(Mode mode, const fs::path& root) {
  ReadOnlyFloor floor;
  floor.paths.emplace_back(root, false);
  switch (mode) {
    case Mode::None:
      return std::nullopt;
    case Mode::Kernel:
      if (!kernel_floor_support().available) return std::nullopt;
      return floor;
    case Mode::Landlock:
      if (landlock_abi() <= 0) return std::nullopt;
      floor.landlock = true;
      return floor;
  }
  return std::nullopt;
}

class SessionProcessesTest : public ::testing::TestWithParam<Mode> {};

TEST_P(SessionProcessesTest, NothingTheBaseLeftRunningOutlivesTheSession) {
  test_support::TempDir dir;
  const fs::path root = dir.path();
  ASSERT_EQ(::mkfifo((root / "gate").c_str(), 0600), 0);
  const std::optional<ReadOnlyFloor> floor = floor_for(GetParam(), root);
  if (GetParam() != Mode::None && !floor) GTEST_SKIP() << "this kernel offers no such floor";

  SessionProcesses session;
  ASSERT_TRUE(session.collecting());
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", leaving_base(root)};
  options.cwd = root;
  options.stdout_mode = Stdio::Null;
  options.stderr_mode = Stdio::Null;
  options.floor = floor;
  Child base = Child::spawn(options);
  ASSERT_EQ(base.wait(), 0);

  std::vector<pid_t> left;
  for (const char* n : {"1", "2", "3"}) {
    std::optional<pid_t> pid;
    ASSERT_TRUE(test_support::eventually([&] { return (pid = read_pid(root / (std::string("pid") + n))).has_value(); }))
        << "orphan " << n << " never started";
    left.push_back(*pid);
  }
  for (pid_t pid : left) ASSERT_TRUE(is_alive(pid)) << pid;

  EXPECT_GE(session.end(), left.size());
  for (pid_t pid : left) EXPECT_FALSE(is_alive(pid)) << "process " << pid << " outlived the session";
  // Nobody is left to read the gate: opening it for writing finds no reader,
  // so no orphan can ever go on to write its file.
  errno = 0;
  const int gate = ::open((root / "gate").c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_EQ(gate, -1);
  EXPECT_EQ(errno, ENXIO);
  if (gate >= 0) ::close(gate);
  for (const char* n : {"1", "2", "3"}) EXPECT_FALSE(fs::exists(root / (std::string("late") + n)));
}

INSTANTIATE_TEST_SUITE_P(EveryFloor, SessionProcessesTest,
                         ::testing::Values(Mode::None, Mode::Kernel, Mode::Landlock),
                         [](const auto& info) {
                           switch (info.param) {
                             case Mode::None: return std::string("NoFloor");
                             case Mode::Kernel: return std::string("KernelFloor");
                             case Mode::Landlock: return std::string("Landlock");
                           }
                           return std::string("Unknown");
                         });

TEST(SessionProcesses, AnOrdinarySessionEndsNothing) {
  SessionProcesses session;
  SpawnOptions options;
  options.program = "/bin/true";
  Child child = Child::spawn(options);
  ASSERT_EQ(child.wait(), 0);
  EXPECT_EQ(session.end(), 0u);
  // The finished child is still its owner's to reap.
  EXPECT_EQ(child.kill_and_wait(), 0);
}

}  // namespace
}  // namespace tolvar::platform
