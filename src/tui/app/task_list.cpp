/*
 * Keeps the list of background runs and mirrors it to a JSON file. Adding a task raises the
 * counter, names the task after it and trims the list, but writes nothing; the caller saves
 * afterwards. Saving turns each task into its file form with the status as a word, and loading
 * turns it back, with a run that had not ended becoming stopped. Loading replaces the tasks in the
 * list when the file holds some, so it belongs before the first add.
 */
#include "tui/app/task_list.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/json/codec.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSummaryChars = 60;

// The file's form of one task: the status stays a word, so a word this
// build does not know is read (as stopped) rather than refused.
struct PersistedTask {
  std::string id;
  std::string requirement;
  std::string status;
  std::uint64_t started_at_unix = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  static constexpr std::string_view json_name = "PersistedTask";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("id", &PersistedTask::id, json::kRequired),
                           field("requirement", &PersistedTask::requirement, json::kRequired),
                           field("status", &PersistedTask::status, json::kRequired),
                           field("started_at_unix", &PersistedTask::started_at_unix),
                           field("done", &PersistedTask::done), field("total", &PersistedTask::total));
  }
};

struct PersistedTasks {
  std::uint64_t seq = 0;
  std::vector<PersistedTask> tasks;

  static constexpr std::string_view json_name = "PersistedTasks";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("seq", &PersistedTasks::seq), field("tasks", &PersistedTasks::tasks));
  }
};

fs::path tasks_path(const fs::path& root) { return root / ".tolvar" / "tasks.json"; }

TaskStatus status_from_word(std::string_view word) {
  if (word == "done") return TaskStatus::Done;
  if (word == "failed") return TaskStatus::Failed;
  return TaskStatus::Stopped;  // "stopped", and a run that was still going when the program ended
}

// The number of an id "t<digits>" (an optional "+" first), when it fits.
std::optional<std::uint64_t> id_number(std::string_view id) {
  // Ids of another form give no number; load_tasks still restores such a task but leaves the
  // counter alone.
  if (!id.starts_with('t')) return std::nullopt;
  id.remove_prefix(1);
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161 a digit 5 still fits
    // and gives the 64-bit maximum, while a digit 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string_view task_status_name(TaskStatus status) {
  switch (status) {
    case TaskStatus::Running: return "running";
    case TaskStatus::Done: return "done";
    case TaskStatus::Failed: return "failed";
    // Leaves the switch for the shared return below, which also gives a value outside the enum a
    // word.
    case TaskStatus::Stopped: break;
  }
  return "stopped";
}

std::string requirement_summary(std::string_view requirement) {
  for (const std::string_view line : text::split_lines(requirement)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    // The length is counted in characters, not bytes. A line of 60 stays whole; one of 61 becomes
    // 60 characters and the ellipsis.
    if (text::char_count(trimmed) <= kSummaryChars) return std::string(trimmed);
    return std::string(text::truncate_chars(trimmed, kSummaryChars)) + "…";
  }
  return {};
}

// The returned reference points into the vector, so it holds only until tasks are added or removed
// again.
Task& TaskList::add(std::string_view requirement, std::uint64_t now_unix, std::chrono::steady_clock::time_point now) {
  // Raised before use, so a fresh list starts with "t1" and 0 stands for no task yet.
  ++seq;
  Task task;
  task.id = fmt::format("t{}", seq);
  task.requirement = requirement_summary(requirement);
  task.started_at_unix = now_unix;
  task.started = now;
  tasks.push_back(std::move(task));
  // The new task is running and therefore not removed here, which keeps back() pointing at it. If
  // 13 tasks are all running, the loop stops and the list stays above the limit.
  while (tasks.size() > kMaxTasks) {
    const auto oldest_idle =
        std::find_if(tasks.begin(), tasks.end(), [](const Task& t) { return t.status != TaskStatus::Running; });
    if (oldest_idle == tasks.end()) break;
    tasks.erase(oldest_idle);
  }
  return tasks.back();
}

void save_tasks(const fs::path& root, const TaskList& list) {
  const fs::path path = tasks_path(root);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return;
  PersistedTasks file;
  file.seq = list.seq;
  // A list grown past the limit by running tasks is cut from the front: of 14 tasks, those from
  // index 2 on are written.
  const std::size_t first = list.tasks.size() > kMaxTasks ? list.tasks.size() - kMaxTasks : 0;
  for (std::size_t i = first; i < list.tasks.size(); ++i) {
    const Task& task = list.tasks[i];
    file.tasks.push_back(PersistedTask{task.id, task.requirement, std::string(task_status_name(task.status)),
                                       task.started_at_unix, task.done, task.total});
  }
  const std::string text = json::write_pretty(file);
  fs::path temporary = path;
  // Gives "tasks.json.tmp-" and the process id. The name keeps two running programs from writing
  // the same temporary file, and the shared directory lets the rename replace the target in one
  // step.
  temporary.replace_extension(fmt::format("json.tmp-{}", ::getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test, because buffered data is written out here and a full disk may show
    // only now.
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      return;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) fs::remove(temporary, ec);
}

void load_tasks(const fs::path& root, TaskList& list, std::uint64_t now_unix,
                std::chrono::steady_clock::time_point now) {
  const std::optional<std::string> content = files::read_regular_text(tasks_path(root));
  if (!content) return;
  PersistedTasks file;
  try {
    file = json::read_document<PersistedTasks>(*content);
  } catch (const std::exception&) {
    return;  // a corrupt file restores nothing
  }
  // The counter only rises. With a saved counter of 5 and a saved id "t9" it ends at 9, and the
  // next task becomes "t10".
  list.seq = std::max(list.seq, file.seq);
  std::vector<Task> restored;
  for (std::size_t i = 0; i < file.tasks.size() && i < kMaxTasks; ++i) {
    PersistedTask& saved = file.tasks[i];
    // Must read the id before it is moved into the task below.
    if (const auto number = id_number(saved.id)) list.seq = std::max(list.seq, *number);
    Task task;
    task.id = std::move(saved.id);
    task.requirement = std::move(saved.requirement);
    task.status = status_from_word(saved.status);
    task.started_at_unix = saved.started_at_unix;
    task.done = saved.done;
    task.total = saved.total;
    // Elapsed time goes on from the saved start; a start in the future counts as now.
    const std::uint64_t ago = now_unix > saved.started_at_unix ? now_unix - saved.started_at_unix : 0;
    // The cap, about 68 years, keeps the conversion to clock ticks from overflowing when the saved
    // start is 0 or nonsense.
    const auto back = std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(ago, INT32_MAX)));
    // The steady clock may have begun after the task did, as after a reboot. Going back would then
    // pass its epoch, so the elapsed time starts from zero.
    task.started = now.time_since_epoch() >= back ? now - back : now;
    restored.push_back(std::move(task));
  }
  // A file without tasks leaves the current ones in place, though the counter may have risen.
  if (!restored.empty()) list.tasks = std::move(restored);
}

}  // namespace tolvar::tui
