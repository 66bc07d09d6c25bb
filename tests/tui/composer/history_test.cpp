/*
 * Follows submitted inputs from recording to recall. record_input_history adds to
 * app.input_history and saves the newest entries under the project root, from where
 * load_input_history reads them back. Up and Down walk that list while the unsent draft is kept,
 * and the search shows a filtered view of it. Browsing and search share app.input as their target,
 * so both end by replacing what the composer holds.
 */
#include "tui/composer/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "tui/launch/launch_state.hpp"

namespace tolvar::tui {
namespace {

using test_support::read_file;
using test_support::TempDir;

class History : public ::testing::Test {
 protected:
  // The history file is stored under the project root, so a temporary directory keeps tests away
  // from real data.
  History() { app.project_root = root.path(); }
  std::vector<std::string> matches() const {
    std::vector<std::string> out;
    // The matches are indexes into the entries of the search, not texts.
    for (const std::size_t i : app.history_search->matches) out.push_back(app.history_search->entries[i]);
    return out;
  }

  TempDir root;
  App app;
};

TEST_F(History, RecordingSkipsBlanksAndImmediateRepeats) {
  struct Step {
    std::string submitted;
    std::vector<std::string> history;
    std::uint64_t count;
  };
  // A blank input changes nothing. An immediate repeat is counted but not stored again, while the
  // same text after a different one is stored.
  const std::vector<Step> steps = {
      {"   ", {}, 0},
      {"a", {"a"}, 1},
      {"a", {"a"}, 2},
      {"b", {"a", "b"}, 3},
      {"a", {"a", "b", "a"}, 4},
  };
  for (const Step& step : steps) {
    record_input_history(app, step.submitted);
    EXPECT_EQ(app.input_history, step.history) << step.submitted;
    EXPECT_EQ(app.submit_count, step.count) << step.submitted;
  }
  EXPECT_EQ(read_file(input_history_path(root.path())), R"(["a","b","a"])");
}

TEST_F(History, TheFileRoundTripsMultiLineEntriesAndKeepsTheNewest) {
  record_input_history(app, "two\nlines \"quoted\"");
  EXPECT_EQ(load_input_history(root.path()), (std::vector<std::string>{"two\nlines \"quoted\""}));

  for (int i = 1; i <= 101; ++i) record_input_history(app, "e" + std::to_string(i));
  // With the multi-line entry, 102 inputs were recorded and e2 to e101 remain, which is 100.
  ASSERT_EQ(app.input_history.size(), kInputHistoryCap);
  EXPECT_EQ(app.input_history.front(), "e2");
  const std::vector<std::string> loaded = load_input_history(root.path());
  // The file keeps fewer than memory does: the newest 50, from e52 to e101.
  ASSERT_EQ(loaded.size(), 50u);
  EXPECT_EQ(loaded.front(), "e52");
  EXPECT_EQ(loaded.back(), "e101");
}

TEST_F(History, UpAndDownBrowseAndRestoreTheDraft) {
  app.input_history = {"old", "new"};
  app.input = "draft";
  // The first step back has to set the draft aside, or Down could not restore it later.
  history_prev(app);
  EXPECT_EQ(app.input, "new");
  EXPECT_EQ(app.cursor, 3u);
  history_prev(app);
  // A third step with two entries has nowhere left to go and stays on the oldest.
  history_prev(app);
  EXPECT_EQ(app.input, "old") << "stops at the oldest";
  history_next(app);
  EXPECT_EQ(app.input, "new");
  history_next(app);
  EXPECT_EQ(app.input, "draft");
  EXPECT_FALSE(app.history_index.has_value());
  history_next(app);
  EXPECT_EQ(app.input, "draft") << "Down does nothing when not browsing";
}

TEST_F(History, AChangeOfHeightAsksForARepaint) {
  // Thirty characters do not fit in one row at width 10, so recalling them into the empty input
  // makes the composer taller.
  app.input_history = {std::string(30, 'x')};
  app.composer_width = 10;
  history_prev(app);
  EXPECT_TRUE(app.terminal_contaminated);
}

TEST_F(History, SearchListsDistinctEntriesNewestFirstIgnoringCase) {
  app.input_history = {"git status", "npm test", "git status"};
  open_history_search(app);
  ASSERT_TRUE(app.history_search);
  // The repeated entry appears once, at the place of its newest use.
  EXPECT_EQ(matches(), (std::vector<std::string>{"git status", "npm test"}));
  app.history_search->query = "GIT";
  refresh_history_search(app);
  EXPECT_EQ(matches(), (std::vector<std::string>{"git status"}));
  accept_history_search(app);
  EXPECT_FALSE(app.history_search);
  EXPECT_EQ(app.input, "git status");

  App empty;
  open_history_search(empty);
  EXPECT_FALSE(empty.history_search) << "nothing to search";
}

TEST_F(History, SearchUsesFullUnicodeLowerCasing) {
  // Lower-casing ASCII letters alone would change just the T. The accented letters would keep
  // different bytes from those in the query, and nothing would match.
  app.input_history = {"\xC3\x89T\xC3\x89", "other"};  // ÉTÉ
  open_history_search(app);
  app.history_search->query = "\xC3\xA9t\xC3\xA9";     // été
  refresh_history_search(app);
  EXPECT_EQ(matches(), (std::vector<std::string>{"\xC3\x89T\xC3\x89"}));
}

}  // namespace
}  // namespace tolvar::tui
