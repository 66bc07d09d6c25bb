#pragma once

// The background runs the terminal UI has started, kept short and mirrored
// to `.tolvar/tasks.json` so a restart still shows the recent ones and their
// outcome. Ids stay unique across restarts: the counter is saved with the
// list and restored as the largest of what it and the ids say.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::tui {

enum class TaskStatus : std::uint8_t { Running, Done, Failed, Stopped };

std::string_view task_status_name(TaskStatus status);

struct Task {
  std::string id;           // "t" and the counter value it was given
  std::string requirement;  // one-line summary; may be empty
  TaskStatus status = TaskStatus::Running;
  std::uint64_t started_at_unix = 0;
  std::uint64_t done = 0;   // plan steps done
  std::uint64_t total = 0;  // plan steps
  std::chrono::steady_clock::time_point started{};  // for elapsed time; not saved
};

inline constexpr std::size_t kMaxTasks = 12;

struct TaskList {
  std::uint64_t seq = 0;
  std::vector<Task> tasks;  // oldest first

  // A new running task for `requirement` with the next id; then the oldest
  // tasks that are not running go until at most twelve remain.
  Task& add(std::string_view requirement, std::uint64_t now_unix, std::chrono::steady_clock::time_point now);
};

// The first line that is not blank, trimmed, cut to 60 characters and "…".
std::string requirement_summary(std::string_view requirement);

// Writes the last twelve tasks and the counter through a temporary file and
// a rename. Every failure is silent and leaves the previous file.
void save_tasks(const std::filesystem::path& workspace_root, const TaskList& list);

// Restores the saved list into `list` (a task that was running is stopped
// now) and raises the counter; a missing or unusable file changes nothing.
void load_tasks(const std::filesystem::path& workspace_root, TaskList& list, std::uint64_t now_unix,
                std::chrono::steady_clock::time_point now);

}  // namespace tolvar::tui
