// First-pass acceptance statistics: counts per key, the rate from five
// attempts on, the low-rate signal, the key cap and the file's resilience.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "agent/events/event_sink.hpp"
#include "agent/team/acceptance_stats.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::team {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

fs::path stats_file(const fs::path& root) { return root / ".tolvar" / "acceptance-stats.json"; }

// A key that is not in the file reads as zero counts. Expected values below are written as
// attempts first, then first passes.
KindStat counts(const fs::path& root, const std::string& key) {
  const AcceptanceStats stats = load_first_pass_stats(root);
  const auto found = stats.kinds.find(key);
  return found == stats.kinds.end() ? KindStat{} : found->second;
}

// Each call is one attempt, so the key ends with passes + fails attempts, of which `passes` are
// first passes.
void record_many(const fs::path& root, std::string_view key, int passes, int fails) {
  for (int i = 0; i < passes; ++i) record_first_pass(root, key, true);
  for (int i = 0; i < fails; ++i) record_first_pass(root, key, false);
}

std::string low_rate_line(std::string_view key, int percent) {
  return fmt::format(
      "signal · {} 的一次过验收率偏低（{}%）— 这一类的轻量路径历史上不太可靠，建议多借脑校验 / "
      "降低自动化档位（仅建议，确定性底线不变）",
      key, percent);
}

TEST(FirstPassStats, TheFileListsKeysInByteOrderWithTwoSpaceIndent) {
  TempDir dir;
  // Recorded in the reverse of the expected order, so the file's order must come from sorting and
  // not from insertion. A failure still creates its key, with one attempt and no first pass.
  record_first_pass(dir.path(), "seat:qa-engineer", false);
  record_first_pass(dir.path(), "class:build", true);
  EXPECT_EQ(read_file(stats_file(dir.path())),
            "{\n  \"kinds\": {\n    \"class:build\": {\n      \"attempts\": 1,\n      \"first_pass\": 1\n    },\n"
            "    \"seat:qa-engineer\": {\n      \"attempts\": 1,\n      \"first_pass\": 0\n    }\n  }\n}");
}

TEST(FirstPassStats, RateAndSignalFollowTheAttemptsAndTheThreshold) {
  struct Case {
    int passes;
    int fails;
    std::optional<double> rate;
    // Empty means that no signal line is expected. The rate and the signal are separate: 3 of 5
    // has a rate of 0.6 but stays silent.
    std::optional<int> signal_percent;
  };
  const Case cases[] = {
      {2, 2, std::nullopt, std::nullopt},  // 4 attempts: too few for a rate
      {2, 3, 0.4, 40},                     // low rate
      {3, 3, 0.5, 50},                     // exactly 0.5 still signals
      {3, 2, 0.6, std::nullopt},           // above 0.5: rate only
      {0, 5, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} passes, {} fails", c.passes, c.fails));
    // A fresh directory for each case, since every case records under the same key and the counts
    // would otherwise add up.
    TempDir dir;
    record_many(dir.path(), "class:debug", c.passes, c.fails);
    const std::optional<double> rate = first_pass_rate(dir.path(), "class:debug");
    // Has to be an ASSERT: the comparison below dereferences the expected rate whenever the actual
    // one is present.
    ASSERT_EQ(rate.has_value(), c.rate.has_value());
    if (rate) {
      EXPECT_DOUBLE_EQ(*rate, *c.rate);
    }
    const std::optional<std::string> line = print_first_pass_signal(dir.path(), "class:debug");
    ASSERT_EQ(line.has_value(), c.signal_percent.has_value());
    if (line) {
      EXPECT_EQ(*line, low_rate_line("class:debug", *c.signal_percent));
    }
  }
}

TEST(FirstPassStats, SignalPercentRoundsHalfToEven) {
  // 1/8 = 0.125 -> 12.5 -> 12; 5/8 is above the threshold, so also check 3/8 = 37.5 -> 38.
  TempDir dir;
  write_file(stats_file(dir.path()),
             R"({"kinds":{"a":{"attempts":8,"first_pass":1},"b":{"attempts":8,"first_pass":3}}})");
  // Only this key sets half-to-even apart from half-up, which would give 13. The second one rules
  // out truncation, which would give 37. Eighths are exact in binary, so both are true ties.
  EXPECT_EQ(print_first_pass_signal(dir.path(), "a"), low_rate_line("a", 12));
  EXPECT_EQ(print_first_pass_signal(dir.path(), "b"), low_rate_line("b", 38));
}

TEST(FirstPassStats, MoreFirstPassesThanAttemptsCapsTheRateAtOne) {
  TempDir dir;
  // Uncapped, 9 of 5 would be a rate of 1.8.
  write_file(stats_file(dir.path()), R"({"kinds":{"seat:architect":{"attempts":5,"first_pass":9}}})");
  EXPECT_EQ(first_pass_rate(dir.path(), "seat:architect"), 1.0);
  EXPECT_EQ(print_first_pass_signal(dir.path(), "seat:architect"), std::nullopt);
}

TEST(FirstPassStats, ASixtyFifthKeyIsNotCountedWhileKnownKeysKeepCounting) {
  TempDir dir;
  // The zero-padded names k00 to k63 are 64 distinct keys, which fills the file to its cap.
  for (int i = 0; i < 64; ++i) record_first_pass(dir.path(), fmt::format("k{:02}", i), true);
  record_first_pass(dir.path(), "late-key", true);
  // The cap stops new keys only: `k00` goes from one attempt to two and keeps its single first
  // pass.
  record_first_pass(dir.path(), "k00", false);
  const AcceptanceStats stats = load_first_pass_stats(dir.path());
  EXPECT_EQ(stats.kinds.size(), 64U);
  EXPECT_FALSE(stats.kinds.contains("late-key"));
  EXPECT_EQ(counts(dir.path(), "k00"), (KindStat{2, 1}));
}

TEST(FirstPassStats, UnreadableFilesReadAsEmptyAndAreReplacedAtTheNextRecording) {
  // In turn: broken syntax, a negative count, an array where an object belongs, text after the
  // document, and a key that is not valid UTF-8.
  const std::string bad_files[] = {
      "{not json",
      R"({"kinds":{"a":{"attempts":-1}}})",
      R"({"kinds":[]})",
      R"({"kinds":{}} trailing)",
      std::string("{\"kinds\":{\"\xff\":{}}}"),
  };
  for (const std::string& bad : bad_files) {
    SCOPED_TRACE(bad);
    TempDir dir;
    write_file(stats_file(dir.path()), bad);
    EXPECT_TRUE(load_first_pass_stats(dir.path()).kinds.empty());
    EXPECT_EQ(print_first_pass_signal(dir.path(), "a"), std::nullopt);
    record_first_pass(dir.path(), "class:chat", false);
    const AcceptanceStats stats = load_first_pass_stats(dir.path());
    // Exactly one key: recording starts from empty statistics and keeps nothing of the unreadable
    // file.
    ASSERT_EQ(stats.kinds.size(), 1U);
    EXPECT_EQ(stats.kinds.at("class:chat"), (KindStat{1, 0}));
  }
}

TEST(FirstPassStats, CountersSaturateAtTheTop) {
  TempDir dir;
  // Both counters start at the 32-bit maximum, where one more unchecked increment would wrap them
  // to 0.
  write_file(stats_file(dir.path()), R"({"kinds":{"a":{"attempts":4294967295,"first_pass":4294967295}}})");
  record_first_pass(dir.path(), "a", true);
  EXPECT_EQ(counts(dir.path(), "a"), (KindStat{4294967295U, 4294967295U}));
}

TEST(FirstPassStats, LinksPlantedInTheProjectNeverRedirectTheWrite) {
  TempDir dir;
  const fs::path outside = dir.path() / "outside";
  const fs::path project = dir.path() / "project";
  fs::create_directories(outside);
  fs::create_directories(project);

  // `.tolvar` itself is a link: nothing is written through it.
  fs::create_directory_symlink(outside, project / ".tolvar");
  // Nothing can be recorded here, yet the call must not throw, as that would fail the test.
  record_first_pass(project, "class:build", true);
  EXPECT_FALSE(fs::exists(outside / "acceptance-stats.json"));

  // The file is a link: it is replaced by a file, its target left untouched.
  fs::remove(project / ".tolvar");
  // Removing the link left `outside` itself alone, so this creates a real directory in the link's
  // place.
  fs::create_directories(project / ".tolvar");
  write_file(outside / "victim.txt", "keep me");
  fs::create_symlink(outside / "victim.txt", stats_file(project));
  record_first_pass(project, "class:build", true);
  EXPECT_EQ(read_file(outside / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(stats_file(project)));
  EXPECT_EQ(counts(project, "class:build"), (KindStat{1, 1}));
}

TEST(FirstPassStats, ConcurrentRecordersLoseNoCount) {
  TempDir dir;
  const auto worker = [&](bool passed) {
    // Both threads update the same key in the same file. If one read the file between the other's
    // read and write, an attempt would vanish and the total would fall short of 2 x 500 = 1000,
    // with 500 first passes.
    for (int i = 0; i < 500; ++i) record_first_pass(dir.path(), "seat:frontend-engineer", passed);
  };
  std::thread a(worker, true);
  std::thread b(worker, false);
  a.join();
  b.join();
  EXPECT_EQ(counts(dir.path(), "seat:frontend-engineer"), (KindStat{1000, 500}));
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path() / ".tolvar")) names.push_back(entry.path().filename());
  // Compares the whole listing, so any extra file fails the test whatever its name.
  EXPECT_EQ(names, std::vector<std::string>{"acceptance-stats.json"});
}

TEST(FirstPassStats, TheDirectorHooksRecordAndRateThroughTheSameFile) {
  TempDir dir;
  std::vector<std::string> lines;
  const events::EventSink sink([&](events::EngineEvent event) {
    // Keeps log texts in the order they arrive and ignores other kinds of event.
    if (const auto* log = std::get_if<events::Log>(&event)) lines.push_back(log->text);
  });
  const plan::FirstPassStats hooks = first_pass_stats_hooks();
  // Passes at i = 0 and 2, giving 2 of 4, still one attempt short of having a rate, so no line is
  // logged.
  for (int i = 0; i < 4; ++i)
    plan::first_pass_signal_line(dir.path(), sink, "build", plan::Seat::BackendEngineer, i % 2 == 0, hooks);
  EXPECT_TRUE(lines.empty());
  plan::first_pass_signal_line(dir.path(), sink, "build", plan::Seat::BackendEngineer, false, hooks);
  // The fifth attempt fails, making 2 of 5 = 40%. A single call records under both the seat and
  // the class, hence two lines, with the seat first.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "signal · first-pass acceptance seat:backend-engineer: 40% (advisory; the floor still governs)",
                       "signal · first-pass acceptance class:build: 40% (advisory; the floor still governs)"}));
  // Read back through the ordinary loader, which shows that the hooks write to the same file.
  EXPECT_EQ(counts(dir.path(), "class:build"), (KindStat{5, 2}));
}

}  // namespace
}  // namespace tolvar::agent::team
