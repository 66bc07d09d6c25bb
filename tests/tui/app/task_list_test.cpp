/*
 * Exercises the task list and its saved form in .tolvar/tasks.json under a project directory.
 * Adding a task takes the next number from the counter seq and drops old idle tasks above a limit
 * of twelve; saving writes the counter and the newest tasks, and loading merges them back into a
 * list in memory. The cases therefore check the counter as closely as the tasks, since the next id
 * comes from it. Cases that touch the disk use a temporary directory of their own.
 */
#include "tui/app/task_list.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// A fixed Unix time in seconds, so that saved start times can be compared with it without reading
// the wall clock.
constexpr std::uint64_t kTaskNow = 1'800'000'000;

TEST(TaskList, AddingPastTwelveDropsTheOldestIdleTasksButNeverARunningOne) {
  TaskList list;
  for (int i = 0; i < 15; ++i) {
    Task& task = list.add("job " + std::to_string(i + 1), kTaskNow, steady_clock::now());
    if (i != 0) task.status = TaskStatus::Done;  // t1 keeps running
  }
  ASSERT_EQ(list.tasks.size(), 12u);
  EXPECT_EQ(list.tasks.front().id, "t1");
  // Three of the fifteen have to go. t1 is the oldest but still runs, so t2, t3 and t4 are dropped
  // and t5 moves up to second place.
  EXPECT_EQ(list.tasks[1].id, "t5");
  EXPECT_EQ(list.tasks.back().id, "t15");
  // The counter follows the tasks added, not the twelve kept, so a dropped task's id is not given
  // out again.
  EXPECT_EQ(list.seq, 15u);
}

TEST(TaskList, TheRequirementSummaryIsTheFirstNonBlankLineCutToSixtyCharacters) {
  EXPECT_EQ(requirement_summary("\n  \r\n  build a shop  \r\nsecond"), "build a shop");
  EXPECT_EQ(requirement_summary(std::string(60, 'a')), std::string(60, 'a'));
  EXPECT_EQ(requirement_summary(std::string(61, 'a')), std::string(60, 'a') + "…");
  // The text is three three-byte characters and 67 x's, 70 characters in all. The cut keeps 3 + 57
  // = 60 characters, which shows that it counts characters and not bytes.
  EXPECT_EQ(requirement_summary(std::string(70, 'x').replace(0, 3, "做一个")), "做一个" + std::string(57, 'x') + "…");
  EXPECT_EQ(requirement_summary(" \n\t\n"), "");
}

TEST(TaskList, SavesTheLastTwelveWithTheCounterInTableOrderWithoutATrailingLineFeed) {
  TempDir dir;
  TaskList list;
  list.seq = 15;
  // Fills the vector directly, past the limit that add() applies, so save_tasks itself has to
  // leave out t1 to t3.
  for (int i = 1; i <= 15; ++i) list.tasks.push_back(Task{"t" + std::to_string(i), "r", TaskStatus::Done, 7, 1, 2, {}});
  save_tasks(dir.path(), list);
  const std::string text = read_file(dir.path() / ".tolvar" / "tasks.json");
  EXPECT_TRUE(text.starts_with("{\n  \"seq\": 15,\n  \"tasks\": [\n    {\n      \"id\": \"t4\",\n"
                               "      \"requirement\": \"r\",\n      \"status\": \"done\",\n"
                               "      \"started_at_unix\": 7,\n      \"done\": 1,\n      \"total\": 2\n    },"))
      << text;
  EXPECT_TRUE(text.ends_with("}"));
  // One directory entry means that saving leaves no temporary file beside tasks.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / ".tolvar"), fs::directory_iterator()), 1);
}

TEST(TaskList, RestoresStoppingWhatWasRunningAndRaisesTheCounterPastEveryId) {
  TempDir dir;
  // The saved counter, 4, is lower than the highest id, t9, and the second task has a member the
  // loader does not know, which must not make the file unusable.
  write_file(dir.path() / ".tolvar" / "tasks.json",
             R"({"seq": 4, "tasks": [
                 {"id": "t3", "requirement": "a", "status": "running", "started_at_unix": 1799999990},
                 {"id": "t9", "requirement": "b", "status": "done", "started_at_unix": 1900000000, "extra": 1}]})");
  TaskList list;
  const auto now = steady_clock::now();
  load_tasks(dir.path(), list, kTaskNow, now);
  ASSERT_EQ(list.tasks.size(), 2u);
  EXPECT_EQ(list.tasks[0].status, TaskStatus::Stopped);
  EXPECT_EQ(list.tasks[1].status, TaskStatus::Done);
  // 1800000000 - 1799999990 = 10 seconds of wall time, carried over to the steady clock by going
  // back that far from now.
  EXPECT_EQ(now - list.tasks[0].started, std::chrono::seconds(10));
  EXPECT_EQ(list.tasks[1].started, now);  // a start in the future: no time has passed
  EXPECT_EQ(list.add("next", kTaskNow, now).id, "t10");
}

TEST(TaskList, AnUnusableFileRestoresNothingAndLeavesTheCounter) {
  const std::vector<std::string> unusable = {
      R"({"tasks": [{"id": "t1", "requirement": "a"}]})",             // no status
      R"({"seq": 1, "seq": 2})",                                      // a member twice
      R"({"tasks": [{"id": "t1", "requirement": "a", "status": "done", "done": -1}]})",
      R"({"tasks": [{"id": "t1", "requirement": "a", "status": "done", "total": 1.5}]})",
      "{} trailing", "\xff",
  };
  for (const std::string& text : unusable) {
    TempDir dir;
    write_file(dir.path() / ".tolvar" / "tasks.json", text);
    TaskList list;
    list.seq = 3;
    // The list starts with a task and a counter of its own, so a load that gave up halfway after
    // changing either would show.
    list.tasks.push_back(Task{"t3", "kept", TaskStatus::Running, kTaskNow, 0, 0, {}});
    load_tasks(dir.path(), list, kTaskNow, steady_clock::now());
    EXPECT_EQ(list.seq, 3u) << text;
    ASSERT_EQ(list.tasks.size(), 1u) << text;
    EXPECT_EQ(list.tasks[0].requirement, "kept");
  }

  // An empty object restores nothing; a bare counter still raises it.
  TempDir dir;
  TaskList list;
  list.tasks.push_back(Task{"t1", "kept", TaskStatus::Running, kTaskNow, 0, 0, {}});
  write_file(dir.path() / ".tolvar" / "tasks.json", "{}");
  load_tasks(dir.path(), list, kTaskNow, steady_clock::now());
  EXPECT_EQ(list.tasks.size(), 1u);
  write_file(dir.path() / ".tolvar" / "tasks.json", R"({"seq": 7})");
  load_tasks(dir.path(), list, kTaskNow, steady_clock::now());
  EXPECT_EQ(list.seq, 7u);
  EXPECT_EQ(list.tasks[0].requirement, "kept");
}

}  // namespace
}  // namespace tolvar::tui
