// How a contained child starts (below its keeper, on a floor or not): the
// start never copies what tolvar holds in memory, reports a refused exec with
// its step and errno and leaves nothing behind, returns only once both the
// keeper and the program run, and holds up when many threads start at once.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_io.hpp"
#include "platform/process.hpp"
#include "platform/read_only_floor.hpp"
#include "start_modes.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::platform {
namespace {

namespace fs = std::filesystem;
using test_support::kEventWait;

using testing::Mode;

// A mapping of `size` bytes in small pages, every page touched: what a long
// session holds. Small pages, so a write after a copy-on-write start faults
// once per page.
class TouchedMemory {
 public:
  explicit TouchedMemory(std::size_t size) : size_(size) {
    void* at = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::runtime_error("mmap failed");
    bytes_ = static_cast<volatile char*>(at);
    ::madvise(at, size_, MADV_NOHUGEPAGE);
    write_every_page(1);
  }
  ~TouchedMemory() { ::munmap(const_cast<char*>(bytes_), size_); }
  TouchedMemory(const TouchedMemory&) = delete;
  TouchedMemory& operator=(const TouchedMemory&) = delete;

  std::size_t pages() const { return size_ / kPage; }

  // The minor faults this thread takes writing every page once more: none
  // while the pages are ours alone, one a page once a fork marked them shared.
  long faults_rewriting(char value) {
    const long before = minor_faults();
    write_every_page(value);
    return minor_faults() - before;
  }

 private:
  static constexpr std::size_t kPage = 4096;
  static long minor_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  }
  void write_every_page(char value) {
    for (std::size_t i = 0; i < size_; i += kPage) bytes_[i] = value;
  }

  std::size_t size_;
  volatile char* bytes_ = nullptr;
};

class ContainedStart : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (const auto skip = testing::start_the_way(GetParam(), dir_.path(), options_)) GTEST_SKIP() << *skip;
    options_.cwd = dir_.path();
    options_.stderr_mode = Stdio::Null;
  }

  SpawnOptions sh(const std::string& script) const {
    SpawnOptions o = options_;
    o.program = "/bin/sh";
    o.args = {"-c", script};
    return o;
  }

  test_support::TempDir dir_;
  SpawnOptions options_;
};

std::string all_output(Child& child) {
  ChildIo io(child, {});
  std::string out;
  const Deadline limit = Deadline::after(kEventWait);
  while (io.read_stdout(out, limit) == ChildIo::Wake::Data) {
  }
  return out;
}

// The text of a /proc file, empty once its process is gone: other tests'
// processes come and go between the listing of /proc and the read, and a
// stream's read of a vanished process's file throws (ESRCH).
std::string proc_text(const fs::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// The pids of `pid`'s children, from /proc.
std::vector<pid_t> children_in_proc(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    if (std::stol(stat.substr(close + 4)) == pid) children.push_back(std::stoi(name));
  }
  return children;
}

// A start from a process holding much memory does not copy its page tables:
// a fork would leave every page shared and write-protected, and the next
// write to each would fault. The same measure after a plain fork shows the
// copy it is meant to see.
TEST_P(ContainedStart, DoesNotCopyTheParentsMemory) {
  TouchedMemory held(64u << 20);
  Child child = Child::spawn(sh("exit 3"));
  EXPECT_EQ(child.wait(), 3);
  const long after_start = held.faults_rewriting(2);
  RecordProperty("faults_after_start", std::to_string(after_start));
  EXPECT_LT(after_start, static_cast<long>(held.pages() / 16)) << "of " << held.pages() << " pages";

  const pid_t forked = ::fork();
  ASSERT_GE(forked, 0);
  if (forked == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(forked, &status, 0), forked);
  EXPECT_GT(held.faults_rewriting(3), static_cast<long>(held.pages() / 2)) << "the measure misses a fork's copy";
}

// A program the system refuses to run: the start throws with the exec's
// errno and says which step failed, and the keeper it had started is reaped,
// not left behind as a child of ours.
TEST_P(ContainedStart, ARefusedExecIsReportedWithItsStepAndErrno) {
  const fs::path not_executable = dir_.path() / "not-executable";
  { std::ofstream(not_executable) << "#!/bin/sh\necho ran\n"; }
  ::chmod(not_executable.c_str(), 0644);
  struct Case {
    fs::path program;
    int error;
    bool not_found;
  };
  for (const Case& c : {Case{not_executable, EACCES, false}, Case{dir_.path() / "absent" / "prog", ENOENT, true}}) {
    SCOPED_TRACE(c.program.string());
    SpawnOptions o = options_;
    o.program = c.program.string();
    try {
      Child::spawn(o);
      ADD_FAILURE() << "started";
    } catch (const SpawnError& e) {
      EXPECT_EQ(e.code(), c.error) << e.what();
      EXPECT_EQ(e.not_found(), c.not_found) << e.what();
      EXPECT_FALSE(e.floor_refused()) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("exec: ", 0), 0u) << e.what();
    }
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child of the refused start is left";
    EXPECT_EQ(errno, ECHILD);
  }
}

// By the time the start returns the keeper and the program below it are
// past their execs: each becomes itself, never a copy of us that stays. The
// kernel wakes the starter at the exec's point of no return and only then
// writes the new name and argument list, so the test waits for those.
TEST_P(ContainedStart, ReturnsOnceTheKeeperAndTheProgramRun) {
  SpawnOptions o = sh("exec cat");
  o.stdin_mode = Stdio::Pipe;
  Child child = Child::spawn(o);
  const std::vector<pid_t> below = children_in_proc(child.pid());
  ASSERT_EQ(below.size(), 1u);
  std::string keeper;
  EXPECT_TRUE(test_support::eventually([&] {
    keeper = proc_text("/proc/" + std::to_string(child.pid()) + "/cmdline");
    return !keeper.empty();
  }));
  EXPECT_EQ(keeper.substr(0, keeper.find('\0')), "tolvar-keeper");
  // `sh -c "exec cat"` is the shell until it reads its script, then cat.
  std::string program;
  EXPECT_TRUE(test_support::eventually([&] {
    program = proc_text("/proc/" + std::to_string(below[0]) + "/comm");
    return program == "sh\n" || program == "cat\n";
  })) << program;
  EXPECT_EQ(child.kill_and_wait(), 128 + SIGKILL);
}

// Many threads starting at once, each child on the memory of its own
// thread: every program runs with its own arguments and streams.
TEST_P(ContainedStart, ManyThreadsStartAtOnce) {
  constexpr int kThreads = 6;
  constexpr int kStarts = 4;
  std::vector<std::string> outputs(kThreads);
  std::vector<int> codes(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int n = 0; n < kStarts; ++n) {
          Child child = Child::spawn(sh("echo " + std::to_string(t) + "-" + std::to_string(n) + "; exit " +
                                        std::to_string(t + n)));
          outputs[t] += all_output(child);
          codes[t] += child.wait();
        }
      });
  }
  for (int t = 0; t < kThreads; ++t) {
    std::string expected;
    int code = 0;
    for (int n = 0; n < kStarts; ++n) {
      expected += std::to_string(t) + "-" + std::to_string(n) + "\n";
      code += t + n;
    }
    EXPECT_EQ(outputs[t], expected) << "thread " << t;
    EXPECT_EQ(codes[t], code) << "thread " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryContainedStart, ContainedStart,
                         ::testing::Values(Mode::Keeper, Mode::Kernel, Mode::Landlock),
                         [](const auto& info) { return testing::mode_name(info.param); });

}  // namespace
}  // namespace tolvar::platform
