/*
 * Exercises the listing of workflow snapshots, the choice of one by selector and the rollback to
 * it, each in its own temporary workspace. Snapshots get there in two ways: written by hand under
 * `.tolvar/history` with fixed names, or produced by saving one state over another. The commands
 * print to a string stream, so the tests compare the exact text as well as the state file and the
 * number of snapshots left behind. Messages depend on the interface language, which a scoped
 * object sets before the command runs.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "agent/state/workflow_state.hpp"
#include "app/commands/history.hpp"
#include "core/error.hpp"
#include "i18n/lang.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using agent::state::WorkflowState;
using test_support::TempDir;
using test_support::write_file;

WorkflowState state_at(std::string phase) {
  WorkflowState s;
  // Time and version are fixed, so two states built here differ in their phase alone.
  s.phase = std::move(phase);
  s.last_transition_at = "2026-01-01T00:00:00Z";
  s.spec_version = "TOLVAR_HOST_SPEC_V1";
  return s;
}

// Uses the production serialiser, so a hand-placed snapshot has the same form as a saved one.
std::string snapshot_text(std::string_view phase) { return agent::state::serialize_workflow_state(state_at(std::string(phase))); }

TEST(WorkspaceHistory, NoSnapshotsListsNothingAndRollbackFails) {
  const test_support::ScopedLang en{i18n::Lang::En};
  TempDir dir;
  // The history directory exists but holds only a foreign file, which must not be counted as a
  // snapshot.
  write_file(dir.path() / ".tolvar" / "history" / "notes.txt", "not a snapshot");
  std::ostringstream out;
  run_history(dir.path(), out);
  EXPECT_EQ(out.str(),
            "No snapshots yet. Snapshots are created automatically on every phase transition.\n"
            "This folder is not a tolvar project yet: `tolvar init` sets it up, then `tolvar run \"…\"` starts a run.\n");
  // Once the folder is a project, the next step is a run.
  write_file(dir.path() / "tolvar.yaml", "spec_version: TOLVAR_HOST_SPEC_V1\n");
  // The manifest alone changes the advice: the first line stays the same and the second now
  // suggests a run instead of `tolvar init`.
  std::ostringstream project;
  run_history(dir.path(), project);
  EXPECT_EQ(project.str(),
            "No snapshots yet. Snapshots are created automatically on every phase transition.\n"
            "Run `tolvar run \"<requirement>\"` / `tolvar continue` to advance the pipeline.\n");
  std::ostringstream ignored;
  try {
    run_rollback("latest", dir.path(), ignored);
    FAIL() << "rollback without snapshots succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "no snapshots available — run `tolvar history` to check");
  }
}

TEST(WorkspaceHistory, ListsNewestFirstWithOnlyTheFirstMarkedLatest) {
  const test_support::ScopedLang en{i18n::Lang::En};
  TempDir dir;
  // Names are timestamps of equal width, so their text order is also their order in time.
  const fs::path history = dir.path() / ".tolvar" / "history";
  write_file(history / "20260101T010101.json", snapshot_text("research"));
  // A snapshot that cannot be parsed keeps its place in the list with `?` as its phase. One
  // damaged file must not hide the others or make the listing fail.
  write_file(history / "20260102T010101.json", "{not json");
  write_file(history / "20260103T010101.json", snapshot_text("spec"));
  std::ostringstream out;
  run_history(dir.path(), out);
  EXPECT_EQ(out.str(),
            "Available rollback snapshots (newest first):\n\n"
            "  20260103T010101  →  phase: spec (latest)\n"
            "  20260102T010101  →  phase: ?\n"
            "  20260101T010101  →  phase: research\n"
            "\nRoll back with:  tolvar rollback latest\n");
}

TEST(WorkspaceHistory, ListingAndRollbackFollowTheInterfaceLanguage) {
  const test_support::ScopedLang tw{i18n::Lang::ZhTw};
  TempDir dir;
  // There is no earlier state to preserve, so this first save adds no snapshot. The listing below
  // therefore shows only the file written by hand.
  agent::state::save_workflow_state(dir.path(), state_at("docs"));
  write_file(dir.path() / ".tolvar" / "history" / "20260101T010101.json", snapshot_text("spec"));
  std::ostringstream listing;
  run_history(dir.path(), listing);
  EXPECT_EQ(listing.str(),
            "可回滾的快照（最新的在前）：\n\n"
            "  20260101T010101  →  階段：spec （最新）\n"
            "\n回滾指令：  tolvar rollback latest\n");
  std::ostringstream rolled;
  run_rollback("latest", dir.path(), rolled);
  EXPECT_EQ(rolled.str(),
            "已回滾到快照 20260101T010101。\n"
            "  階段：docs → spec\n"
            "注意：磁碟上的產物不會回退 — 只回退 workflow-state.json。\n"
            "      流水線將從 `spec` 階段繼續（下次執行 `tolvar continue` 時）。\n");
}

TEST(WorkspaceHistory, RollbackLatestTwiceRestoresTheFirstState) {
  const test_support::ScopedLang en{i18n::Lang::En};
  TempDir dir;
  agent::state::save_workflow_state(dir.path(), state_at("docs"));
  // Saving over an existing state first puts the old one into the history, which is why two saves
  // give one snapshot.
  agent::state::save_workflow_state(dir.path(), state_at("spec"));  // snapshot: docs
  ASSERT_EQ(agent::state::list_history_snapshots(dir.path()).size(), 1u);

  std::ostringstream first;
  // Rollback preserves the state it replaces. Restoring docs stores spec as a new snapshot, so the
  // count goes from 1 to 2.
  run_rollback("latest", dir.path(), first);
  EXPECT_EQ(agent::state::read_workflow_state(dir.path())->phase, "docs");
  EXPECT_NE(first.str().find("  phase: spec → docs\n"), std::string::npos) << first.str();
  EXPECT_NE(first.str().find("Note: artifacts on disk are NOT reverted — only workflow-state.json.\n"),
            std::string::npos);
  EXPECT_NE(first.str().find("      The pipeline now resumes from phase `docs` on the next `tolvar continue`.\n"),
            std::string::npos);
  EXPECT_EQ(agent::state::list_history_snapshots(dir.path()).size(), 2u);

  std::ostringstream second;
  // The newest snapshot is now the spec state stored by the first rollback, so a second `latest`
  // undoes the first and brings the count to 3. This needs distinct names that sort in order of
  // creation, even for snapshots taken in quick succession.
  run_rollback("latest", dir.path(), second);
  EXPECT_EQ(agent::state::read_workflow_state(dir.path())->phase, "spec");
  EXPECT_NE(second.str().find("  phase: docs → spec\n"), std::string::npos) << second.str();
  EXPECT_EQ(agent::state::list_history_snapshots(dir.path()).size(), 3u);
}

TEST(WorkspaceHistory, SelectorsChooseByPrefix) {
  const test_support::ScopedLang en{i18n::Lang::En};
  // The list is newest first, as the listing prints it, and `latest` takes its front element.
  const std::vector<std::string> names = {"20260614T130000", "20260614T120000", "20260601T090000"};
  EXPECT_EQ(choose_snapshot("latest", names), "20260614T130000");
  // A prefix is enough when it fits one name: the digits `12` after the T rule out the 13 o'clock
  // snapshot of the same day. A full name is simply its own longest prefix.
  EXPECT_EQ(choose_snapshot("20260614T12", names), "20260614T120000");
  EXPECT_EQ(choose_snapshot("20260601T090000", names), "20260601T090000");
  struct Bad {
    std::string selector;
    std::string message;
  };
  // `20260614` fits both snapshots of that day and is refused rather than resolved to the newer
  // one. `LATEST` shows that the keyword is case-sensitive: in capitals it is treated as a prefix
  // and matches nothing.
  for (const Bad& bad : {Bad{"20260614", "`20260614` is ambiguous (2 matches). Use more digits."},
                         Bad{"LATEST", "no snapshot matches `LATEST`. Run `tolvar history`."},
                         Bad{"2025", "no snapshot matches `2025`. Run `tolvar history`."}}) {
    try {
      (void)choose_snapshot(bad.selector, names);
      ADD_FAILURE() << bad.selector << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), bad.message);
    }
  }
}

TEST(WorkspaceHistory, RefusalsFollowTheInterfaceLanguage) {
  const std::vector<std::string> names = {"20260614T130000", "20260614T120000"};
  struct Case {
    i18n::Lang lang;
    std::string selector;
    std::string message;
  };
  const Case cases[] = {
      {i18n::Lang::ZhCn, "2026", "`2026` 有歧义（匹配 2 个）。请多写几位。"},
      {i18n::Lang::ZhTw, "2025", "沒有與 `2025` 相符的快照。請執行 `tolvar history`。"},
      {i18n::Lang::En, "2025", "no snapshot matches `2025`. Run `tolvar history`."},
  };
  for (const Case& c : cases) {
    // The language must be set before the call, since the wording is already fixed in the error
    // that is thrown.
    const test_support::ScopedLang lang{c.lang};
    try {
      (void)choose_snapshot(c.selector, names);
      ADD_FAILURE() << c.selector << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(WorkspaceHistory, UnparsableSnapshotLeavesTheStateUntouched) {
  TempDir dir;
  agent::state::save_workflow_state(dir.path(), state_at("backend"));
  // This is valid JSON but an array, so it reaches the check of the content's shape and not just
  // the syntax check.
  write_file(dir.path() / ".tolvar" / "history" / "20260101T000000.json", "[1, 2]");
  // Comparing raw text catches even a rewrite that would parse to the same state.
  const std::string before = test_support::read_file(agent::state::workflow_state_path(dir.path()));
  std::ostringstream out;
  EXPECT_THROW(run_rollback("latest", dir.path(), out), Error);
  EXPECT_EQ(test_support::read_file(agent::state::workflow_state_path(dir.path())), before);
  // The count is still 1, so the current state was not stored either: the chosen snapshot has to
  // be parsed before anything is written or printed.
  EXPECT_EQ(agent::state::list_history_snapshots(dir.path()).size(), 1u);
  EXPECT_TRUE(out.str().empty());
}

// With no current state the phase before is the reader's word for none.
TEST(WorkspaceHistory, RollbackWithoutCurrentStateReportsNone) {
  const struct {
    i18n::Lang lang;
    // The leading line break in each expected text pins the phase line to the start of its own
    // line.
    std::string_view line;
  } cases[] = {
      {i18n::Lang::En, "\n  phase: none → frontend\n"},
      {i18n::Lang::ZhCn, "\n  阶段：无 → frontend\n"},
      {i18n::Lang::ZhTw, "\n  階段：無 → frontend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(i18n::code(c.lang));
    const test_support::ScopedLang lang{c.lang};
    // Each language needs a new directory, because the rollback creates a state file and the next
    // pass would no longer start without one.
    TempDir dir;
    write_file(dir.path() / ".tolvar" / "history" / "20260101T000000.json", snapshot_text("frontend"));
    std::ostringstream out;
    // With a single snapshot, the year alone is an unambiguous prefix.
    run_rollback("2026", dir.path(), out);
    EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
    if (c.lang == i18n::Lang::En) {
      EXPECT_NE(out.str().find("Rolled back to snapshot 20260101T000000."), std::string::npos);
    }
    EXPECT_EQ(agent::state::read_workflow_state(dir.path())->phase, "frontend");
  }
}

}  // namespace
}  // namespace tolvar::app::commands
