#include "app/commands/tui_launch.hpp"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/interrupt_cleanup.hpp"
#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "tui/background/background_task.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;

struct LeaveCase {
  const char* name;
  const char* last_words;
  bool told_of_stop;
  const char* expected_stderr;
};

void PrintTo(const LeaveCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kCleanupNote = "stopped, said by the cleanup\n";

// Dead: gone, or a zombie waiting for whoever inherited it to reap it.
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

class LeaveWithWorkStillRunning : public ::testing::TestWithParam<LeaveCase> {
 protected:
  // The process ends in the statement, so it runs in a child forked from
  // the test; what it leaves behind is checked from here.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

// In the child: a run's lock registered as an interrupt would remove it, a
// child group of the program, and a task that never ends; then the way out.
void leave_with_a_task_running(const fs::path& lock, const fs::path& pid_file, const LeaveCase& c) {
  std::ofstream(lock) << "pid=1\n";
  platform::set_interrupt_note(kCleanupNote);
  platform::remove_on_interrupt(lock);
  platform::SpawnOptions sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"600"};
  sleeper.stdout_mode = platform::Stdio::Null;
  sleeper.stderr_mode = platform::Stdio::Null;
  platform::Child child = platform::Child::spawn(sleeper);
  std::ofstream(pid_file) << child.pid() << "\n";
  (void)tui::BackgroundTask::start([](std::stop_token) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  leave_with_work_still_running(3, c.last_words, c.told_of_stop);
}

TEST_P(LeaveWithWorkStillRunning, EndsAtOnceWithTheLockGoneTheChildKilledAndOneNote) {
  const LeaveCase& c = GetParam();
  test_support::TempDir dir;
  const fs::path lock = dir.path() / "run.lock";
  const fs::path pid_file = dir.path() / "child.pid";
  EXPECT_EXIT(leave_with_a_task_running(lock, pid_file, c), ::testing::ExitedWithCode(3),
              ::testing::Eq(std::string(c.expected_stderr)));
  EXPECT_FALSE(fs::exists(lock)) << "the run's lock outlived the process";
  pid_t child = -1;
  std::ifstream(pid_file) >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(test_support::eventually([&] { return dead(child); })) << "the child group was left running";
}

INSTANTIATE_TEST_SUITE_P(
    Exit, LeaveWithWorkStillRunning,
    ::testing::Values(LeaveCase{"the_caller_says_the_run_stopped", "the run was stopped\n", true, "the run was stopped\n"},
                      LeaveCase{"the_cleanup_says_it", "", false, kCleanupNote},
                      LeaveCase{"an_error_after_the_cleanups_note", "Error: boom\n", false,
                                "stopped, said by the cleanup\nError: boom\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvar::app::commands
