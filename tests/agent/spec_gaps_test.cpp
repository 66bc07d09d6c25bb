// The run's deterministic gap notes: uncovered requirements, missing planned
// endpoints, frontend drift and governance findings.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "agent/quality/spec_gaps.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// GoogleTest builds a new fixture for each test, so each starts with an empty workspace and the
// default requirement. The context is put together when run() is called, which means a test has to
// change requirement before that call.
class SpecGapList : public ::testing::Test {
 protected:
  TempDir dir;
  std::string requirement = "a small tool";
  state::RunContext run() const { return state::RunContext{dir.path(), "shop", requirement, ""}; }
  void write(const std::string& relative, const std::string& text) const { write_file(dir.path() / relative, text); }
};

// Identifiers match by number and without regard to case: FR-1 is covered by fr-001, and FR-002 by
// FR-2. An empty workspace gives the same empty texts as a fully covered one.
TEST_F(SpecGapList, NothingMissingGivesEmptyTexts) {
  EXPECT_EQ(collect_spec_gaps(run()), (SpecGaps{"", ""}));
  write("output/shop-prd.md", "FR-1 login\nFR-002 logout\n");
  write("output/shop-execution-plan.md", "covers fr-001 and FR-2\n");
  EXPECT_EQ(collect_spec_gaps(run()), (SpecGaps{"", ""}));
}

// Each input yields one kind of gap. FR-3 covers FR-003, which leaves FR-002 open; the server has
// the GET route but not POST /api/orders; and the frontend calls /api/carts, which the
// architecture table does not list.
TEST_F(SpecGapList, GapLinesInOrderJoinedWithoutALeadingDash) {
  write("output/shop-prd.md", "FR-001, FR-002 and FR-003\n");
  write("output/shop-execution-plan.md", "FR-001 then FR-3\n");
  write("output/shop-architecture.md",
        "## API\n\n| Method | Path | Description |\n|---|---|---|\n"
        "| GET | /api/users | List users |\n| POST | /api/orders | Place |\n");
  write("server/app.js", "app.get('/api/users', h);\n");
  write("web/src/api.ts", "export const f = () => fetch('/api/carts');\n");
  const SpecGaps gaps = collect_spec_gaps(run());
  // The order is coverage, then acceptance, then drift. The separator "\n- " stands between lines
  // only, so the first one has no dash.
  EXPECT_TRUE(gaps.gaps.starts_with("coverage gap: FR-002\n- acceptance gap: post /api/orders — Place\n- contract drift: "))
      << gaps.gaps;
  EXPECT_NE(gaps.gaps.find("/api/carts"), std::string::npos) << gaps.gaps;
  // The search for another separator starts at the drift marker, so finding none proves the drift
  // line is the last. It relies on the prefix check above having found that marker.
  EXPECT_EQ(gaps.gaps.find("\n- ", gaps.gaps.find("contract drift: ")), std::string::npos) << "one drift line";
  EXPECT_FALSE(gaps.gaps.ends_with("\n- "));
}

TEST_F(SpecGapList, OnlyTheNewestChangeTasksCountAsCoverage) {
  write("output/shop-prd.md", "FR-001 FR-002\n");
  write(".tolvar/changes/older/tasks.md", "FR-002\n");
  write(".tolvar/changes/newer/tasks.md", "FR-001\n");
  // The directory is backdated after both tasks files are written, because creating a file inside
  // it would set its modification time to the present again.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(dir.path() / ".tolvar/changes/older", old_time);
  // The older change does list FR-002, but only the newer tasks file counts, and that one covers
  // FR-001 alone.
  EXPECT_EQ(collect_spec_gaps(run()).gaps, "coverage gap: FR-002");
}

// With no requirement and no architecture document there is nothing to hold the call against, so
// the same fetch that counts as drift above gives no line here.
TEST_F(SpecGapList, EmptyContractSkipsTheFrontendScan) {
  requirement = "";
  write("web/src/api.ts", "export const f = () => fetch('/api/carts');\n");
  EXPECT_EQ(collect_spec_gaps(run()).gaps, "");
}

// A finding reads "file: message (clause)". The test takes it apart from both ends, so the message
// wording may change while the shape is held fixed.
TEST_F(SpecGapList, GovernanceFindingsNameFileMessageAndClause) {
  write("src/config.ts", "export const apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";\n");
  write("src/clean.ts", "export const x = 1;\n");
  const auto lines = scan_workspace_governance(run());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("src/config.ts: ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(")")) << lines[0];
  const std::string prefix = "src/config.ts: ";
  // The last " (" is the one that opens the clause; searching from the front could stop at a
  // parenthesis within the message.
  const std::size_t open = lines[0].rfind(" (");
  ASSERT_NE(open, std::string::npos);
  const std::string message = lines[0].substr(prefix.size(), open - prefix.size());
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find('.'), std::string::npos) << "cut at its first full stop: " << message;
  // Two characters are skipped, the space and the opening parenthesis, so the clause starts
  // directly at its QK- prefix.
  EXPECT_TRUE(lines[0].substr(open + 2).starts_with("QK-")) << lines[0];
  EXPECT_EQ(collect_spec_gaps(run()).governance, lines[0]);
}

// A message whose first sentence names its clause is not followed by it again.
TEST_F(SpecGapList, TheClauseIsNamedOnce) {
  write("src/app.ts", "export async function load() { const r = await fetch('/api/x'); return r.json(); }\n");
  const auto lines = scan_workspace_governance(run());
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    const std::size_t open = line.rfind(" (QK-");
    ASSERT_NE(open, std::string::npos) << line;
    // Only the space is skipped here, so clause keeps its parentheses. Its first occurrence in the
    // line must then be the one at the end.
    const std::string clause = line.substr(open + 1);
    EXPECT_EQ(line.find(clause), open + 1) << "named twice: " << line;
  }
}

// Thirty files with one finding each exceed the limit by five. Starting at 100 keeps the names
// equally long, so text order matches number order and the kept lines are f100 to f124.
TEST_F(SpecGapList, GovernanceStopsAtTwentyFiveLines) {
  for (int i = 0; i < 30; ++i)
    write("src/f" + std::to_string(100 + i) + ".ts", "export const apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";\n");
  const auto lines = scan_workspace_governance(run());
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_TRUE(lines.front().starts_with("src/f100.ts: "));
  EXPECT_TRUE(lines.back().starts_with("src/f124.ts: "));
  const std::string governance = collect_spec_gaps(run()).governance;
  // Twenty-five lines joined by newlines hold 24 of them, which also shows that no line is added
  // to report the cut.
  EXPECT_EQ(std::count(governance.begin(), governance.end(), '\n'), 24);
}

}  // namespace
}  // namespace tolvar::agent::quality
