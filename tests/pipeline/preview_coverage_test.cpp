// Requirement coverage: which FR ids of the PRD no task cites.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "agent/quality/coverage.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// One input text and the exact ids expected from it. Comparing whole sets means an extra id fails
// a case just as a lost one does.
struct IdCase {
  std::string text;
  std::set<std::string> ids;
};

class FrIdExtraction : public ::testing::TestWithParam<IdCase> {};

TEST_P(FrIdExtraction, NormalisesAndDeduplicates) { EXPECT_EQ(extract_fr_ids(GetParam().text), GetParam().ids); }

// Ids are padded to three digits and longer ones stay whole, so FR-7 becomes FR-007 while
// FR-99999999999 is kept without wrapping. Digits end at a dot, so FR-1.2 and FR-1.3 both give
// FR-001. The string literals are split after the escaped bytes because a hex escape takes in
// every hex digit that follows, and both the 1 of "12" and the F of "FR" would count as one.
INSTANTIATE_TEST_SUITE_P(
    PreviewCoverage, FrIdExtraction,
    ::testing::Values(IdCase{"FR-1, fr-01 and FR-001", {"FR-001"}},
                      IdCase{"FR-0 and FR-1234", {"FR-000", "FR-1234"}},
                      IdCase{"FR-99999999999 overflows", {"FR-99999999999"}},
                      IdCase{"FR-4294967295 fits", {"FR-4294967295"}},
                      IdCase{"FR\xE2\x80\x93" "12 has an en dash", {}},
                      IdCase{"FR-1.2 and FR-1.3", {"FR-001"}},
                      IdCase{"XFR-12 FR-12a", {"FR-012"}},
                      IdCase{"FR- FR-x fR", {}},
                      IdCase{"FR-7", {"FR-007"}},
                      IdCase{"tail FR-", {}},
                      // Byte order: "FR-1000" sorts before "FR-999".
                      IdCase{"FR-999 FR-1000", {"FR-1000", "FR-999"}},
                      // A range stands for every id in it, as the plan wrote it.
                      IdCase{"FR-001\xE2\x80\xA6" "FR-004", {"FR-001", "FR-002", "FR-003", "FR-004"}},
                      IdCase{"FR-001 - FR-003 and FR-7", {"FR-001", "FR-002", "FR-003", "FR-007"}},
                      IdCase{"FR-001 to 003", {"FR-001", "FR-002", "FR-003"}},
                      // Not ranges: a count after a dash, ids the wrong way round, a label.
                      IdCase{"FR-003 - 5 users", {"FR-003"}},
                      IdCase{"FR-006\xE2\x80\xA6" "FR-001", {"FR-001", "FR-006"}},
                      IdCase{"FR-002 - Login", {"FR-002"}}));

// The three checks build on each other in one project: a full range covers all six ids, a shorter
// range leaves FR-005 open, and the saved plan then closes that gap from the title of a step.
TEST(PreviewCoverage, ARangeInThePlanCoversEveryIdInIt) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "output/app-prd.md", "- FR-001 list\n- FR-002 add\n- FR-003 edit\n- FR-004 delete\n"
                                         "- FR-005 search\n- FR-006 tags\n");
  write_file(root / "output/app-execution-plan.md", "Sprint 1 builds FR-001\xE2\x80\xA6" "FR-006.\n");
  EXPECT_TRUE(requirement_coverage(root, "app").empty());
  // A plan that leaves one out still says so.
  write_file(root / "output/app-execution-plan.md", "Sprint 1 builds FR-001\xE2\x80\xA6" "FR-004 and FR-006.\n");
  EXPECT_EQ(requirement_coverage(root, "app"), (std::vector<std::string>{"FR-005"}));
  // The director's saved plan is a plan too.
  write_file(root / ".tolvar/plan.json", R"json({"steps":[{"id":"search","title":"Build search (FR-005)"}]})json");
  EXPECT_TRUE(requirement_coverage(root, "app").empty());
}

// The plan covers FR-001 and, through the short form FR-3, FR-003. The newest list covers FR-004.
// That leaves FR-002, which must be reported even though an older list cites it.
TEST(PreviewCoverage, PlanAndNewestTaskListCover) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "output/app-prd.md", "FR-001 login\nFR-002 list\nFR-003 export\nFR-004 share\n");
  write_file(root / "output/app-execution-plan.md", "Sprint 1: FR-001 and FR-3\n");
  write_file(root / ".tolvar/changes/app-20240101000000/tasks.md", "- [ ] FR-002\n- [ ] FR-004\n");
  write_file(root / ".tolvar/changes/app-20250101000000/tasks.md", "- [ ] FR-004\n");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  // The age is set on the change directory, not on its tasks.md. It has to come after the writes,
  // since creating a file inside a directory renews that directory's time.
  fs::last_write_time(root / ".tolvar/changes/app-20240101000000", old_time);
  // Only the newest change's list counts: FR-002 is cited by the older one alone.
  EXPECT_EQ(requirement_coverage(root, "app"), (std::vector<std::string>{"FR-002"}));
}

// With equal times, b wins over a by name. Its list cites FR-002, so FR-001 is the one left
// uncovered.
TEST(PreviewCoverage, EqualTimesPickTheGreaterName) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "output/app-prd.md", "FR-001 FR-002");
  write_file(root / ".tolvar/changes/a/tasks.md", "FR-001");
  write_file(root / ".tolvar/changes/b/tasks.md", "FR-002");
  // One stamp is used for both directories, because two separate clock readings could differ and
  // the tie would not occur.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(root / ".tolvar/changes/a", stamp);
  fs::last_write_time(root / ".tolvar/changes/b", stamp);
  EXPECT_EQ(requirement_coverage(root, "app"), (std::vector<std::string>{"FR-001"}));
}

// No PRD and a PRD without ids both give an empty result, the second even though a plan cites
// FR-001. With ids but no plan or task list, every id is reported, and in sorted order although
// the PRD names FR-2 first.
TEST(PreviewCoverage, MissingFilesAndIdlessPrd) {
  TempDir dir;
  const fs::path root = dir.path();
  EXPECT_TRUE(requirement_coverage(root, "app").empty());  // no PRD at all
  write_file(root / "output/app-prd.md", "no ids here");
  write_file(root / "output/app-execution-plan.md", "FR-001");
  EXPECT_TRUE(requirement_coverage(root, "app").empty());
  write_file(root / "output/app-prd.md", "FR-2 FR-1");
  fs::remove(root / "output/app-execution-plan.md");
  EXPECT_EQ(requirement_coverage(root, "app"), (std::vector<std::string>{"FR-001", "FR-002"}));
}

// The newest change decides even when it has no tasks.md. There is no fallback to the older
// change, so its citation of FR-001 does not count.
TEST(PreviewCoverage, NewestChangeWithoutTaskListAddsNothing) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "output/app-prd.md", "FR-001");
  write_file(root / ".tolvar/changes/old/tasks.md", "FR-001");
  fs::create_directories(root / ".tolvar/changes/new");
  // Only the old directory is moved back in time; the new one keeps its creation time and is
  // therefore the newest.
  fs::last_write_time(root / ".tolvar/changes/old", fs::file_time_type::clock::now() - std::chrono::hours(5));
  EXPECT_EQ(requirement_coverage(root, "app"), (std::vector<std::string>{"FR-001"}));
}

}  // namespace
}  // namespace tolvar::agent::quality
