// What reviewers are shown of the workspace: documents, code excerpt, the
// fresh file listing and the gap notes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/quality/workspace_block.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Must match the produced text to the last character, as two tests compare the start of the block
// with it.
constexpr std::string_view kOpening =
    "## Current workspace files (fresh filesystem listing)\n"
    "The files below REALLY EXIST in the workspace right now. Do NOT claim tests, backend, or source are absent "
    "when the matching files appear here — review the files that exist for specific, evidence-backed gaps "
    "instead.\n";

class WorkspaceBlock : public ::testing::Test {
 protected:
  TempDir dir;
  // The slug "shop" has to agree with the file names the tests write, such as output/shop-prd.md.
  // The callback test reads it back through r.slug.
  state::RunContext run() const { return state::RunContext{dir.path(), "shop", "build a shop", ""}; }
};

// The workspace does contain a source file, so the empty workspace field shows that this depth
// leaves code out. The missing design document gives an empty string and no failure.
TEST_F(WorkspaceBlock, DocumentsOnlyAtDepthZero) {
  write_file(dir.path() / "output/shop-prd.md", "# PRD\n");
  write_file(dir.path() / "output/shop-architecture.md", "# Arch\n");
  write_file(dir.path() / "src/a.ts", "run();\n");
  // The callback would return a gap. The flag tells a callback that was never called from one
  // whose result was thrown away.
  bool asked = false;
  const auto context = workspace_files_block(run(), ReviewDepth::Documents, [&](const state::RunContext&) {
    asked = true;
    return SpecGaps{"coverage gap: FR-001", ""};
  });
  EXPECT_EQ(context.prd, "# PRD\n");
  EXPECT_EQ(context.architecture, "# Arch\n");
  EXPECT_EQ(context.uiux, "");
  EXPECT_EQ(context.workspace, "");
  EXPECT_EQ(context.spec_gaps, "");
  EXPECT_FALSE(asked);
}

// The limit counts characters, not bytes: 4 of "x();" and 3995 Chinese ones make 3999, and the
// ellipsis brings it to 4000. In bytes the kept text is 4 + 3995 * 3 = 11989.
TEST_F(WorkspaceBlock, ExcerptCutsEachFileWithAnEllipsis) {
  std::string long_text = "x();";  // 10000 characters
  for (int i = 0; i < 9996; ++i) long_text += "中";
  write_file(dir.path() / "a.js", long_text);
  const auto context = workspace_files_block(run(), ReviewDepth::Excerpt);
  const std::string header = "\n// ===== a.js =====\n";
  ASSERT_TRUE(context.workspace.starts_with(header));
  // Takes off the header in front and the one line break that closes the excerpt.
  const std::string shown = context.workspace.substr(header.size(), context.workspace.size() - header.size() - 1);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
  EXPECT_TRUE(shown == long_text.substr(0, 4 + 3995 * 3) + "…") << "3999 characters, then the ellipsis";
  EXPECT_EQ(context.workspace.back(), '\n');
}

// There are 50 files and room for 40 paths: the 5 tests come first, then 35 sources, which leaves
// 10 for the overflow line. The limit is shared by the two sections and not counted for each.
TEST_F(WorkspaceBlock, FullDepthListsFortySortedPathsAndTheRestAsOverflow) {
  // Numbers start at 100 so that all have three digits, and sorting by text gives the same order
  // as counting.
  for (int i = 0; i < 5; ++i)
    write_file(dir.path() / "__tests__" / ("t" + std::to_string(100 + i) + ".py"), "ok = 1\n");
  for (int i = 0; i < 45; ++i) write_file(dir.path() / "src" / ("f" + std::to_string(100 + i) + ".py"), "v = 1\n");
  const auto context = workspace_files_block(run(), ReviewDepth::Full, [](const state::RunContext& r) {
    return SpecGaps{"coverage gap: " + r.slug, "governance: none"};
  });
  std::string expected = std::string(kOpening) + "### Test files\n";
  for (int i = 0; i < 5; ++i) expected += "- __tests__/t" + std::to_string(100 + i) + ".py\n";
  expected += "### Source files (backend + everything else)\n";
  for (int i = 0; i < 35; ++i) expected += "- src/f" + std::to_string(100 + i) + ".py\n";
  expected += "(+10 more file(s) not listed)\n\n";
  ASSERT_TRUE(context.workspace.starts_with(expected)) << context.workspace.substr(0, 3000);
  // The excerpt shows the first forty files of the walk.
  EXPECT_NE(context.workspace.find("// ===== src/f134.py ====="), std::string::npos);
  // The excerpt has the same limit of forty: 5 tests and f100 to f134. f135 is the first file left
  // out.
  EXPECT_EQ(context.workspace.find("// ===== src/f135.py ====="), std::string::npos);
  EXPECT_EQ(context.spec_gaps, "coverage gap: shop");
  EXPECT_EQ(context.governance_findings, "governance: none");
}

// The listing compares whole paths, where "a-c.ts" comes before "a/b.ts". The walk compares names
// within one directory, where "a" comes before "a-c.ts". The two orders must stay separate.
TEST_F(WorkspaceBlock, ListingIsSortedByPathWhileTheExcerptKeepsWalkOrder) {
  write_file(dir.path() / "a/b.ts", "b();\n");
  write_file(dir.path() / "a-c.ts", "c();\n");
  const auto context = workspace_files_block(run(), ReviewDepth::Full);
  const std::string& ws = context.workspace;
  EXPECT_LT(ws.find("- a-c.ts\n"), ws.find("- a/b.ts\n")) << "'-' sorts before '/'";
  EXPECT_LT(ws.find("// ===== a/b.ts"), ws.find("// ===== a-c.ts")) << "the walk enters a/ first";
}

// Covers a marker in the middle of a name, at its start and at its end, and two directory names.
// contest.ts and testing.ts contain the letters "test" only as part of a longer word and stay
// sources.
TEST_F(WorkspaceBlock, SectionsSplitTestsFromSources) {
  for (const char* name : {"src/Button.spec.tsx", "test_api.py", "api_test.go", "Tests/helper.ts",
                           "web/__tests__/x.js", "contest.ts", "testing.ts"})
    write_file(dir.path() / name, "run();\n");
  const auto context = workspace_files_block(run(), ReviewDepth::Full);
  const std::string expected_listing = std::string(kOpening) +
                                       "### Test files\n"
                                       "- Tests/helper.ts\n"
                                       "- api_test.go\n"
                                       "- src/Button.spec.tsx\n"
                                       "- test_api.py\n"
                                       "- web/__tests__/x.js\n"
                                       "### Source files (backend + everything else)\n"
                                       "- contest.ts\n"
                                       "- testing.ts\n";
  // One line break separates the listing from the excerpt, and the other belongs to the first file
  // header.
  ASSERT_TRUE(context.workspace.starts_with(expected_listing + "\n\n// ===== ")) << context.workspace;
}

// 19 paths take 19 * 207 = 3933 bytes, and a twentieth would bring them to 4140. The byte limit
// therefore applies well before the limit of forty paths, and 30 - 19 = 11 go to the overflow
// line.
TEST_F(WorkspaceBlock, ListingStopsBeforeFourKilobytesOfPaths) {
  const std::string long_dir(200, 'd');
  for (int i = 0; i < 30; ++i) write_file(dir.path() / long_dir / ("f" + std::to_string(10 + i) + ".c"), "int x;\n");
  const auto context = workspace_files_block(run(), ReviewDepth::Full);
  // Each path is 200 + 1 + 5 = 206 bytes, 207 with its line break: 19 fit below 4096.
  std::size_t listed = 0;
  // Every entry begins a new line, so the line break is part of the search. This keeps a dash
  // elsewhere in the text from being counted.
  for (std::size_t at = context.workspace.find("\n- "); at != std::string::npos;
       at = context.workspace.find("\n- ", at + 1))
    ++listed;
  EXPECT_EQ(listed, 19U);
  EXPECT_NE(context.workspace.find("(+11 more file(s) not listed)\n"), std::string::npos);
}

// A README is not source code, so even at full depth the block is empty. The opening claims that
// the files below exist and must not stand above an empty list.
TEST_F(WorkspaceBlock, NoSourceMeansNoListingOpening) {
  write_file(dir.path() / "README.md", "# hi\n");
  const auto context = workspace_files_block(run(), ReviewDepth::Full);
  EXPECT_EQ(context.workspace, "");
}

// A directory named "test" anywhere in the path is enough, even above the project itself.
// Directory and word must match as a whole: "attest" and "latest" do not count. Letter case is
// ignored, as "foo.TEST.js" and "Test_thing.py" show.
TEST(TestFileRule, FullPathAndNamePatterns) {
  EXPECT_TRUE(is_test_file("/home/u/test/project/src/app.ts")) << "the whole path counts";
  EXPECT_TRUE(is_test_file("/p/src/foo.TEST.js"));
  EXPECT_TRUE(is_test_file("/p/Test_thing.py"));
  EXPECT_TRUE(is_test_file("/p/lib_test.rs"));
  EXPECT_FALSE(is_test_file("/p/src/latest.ts"));
  EXPECT_FALSE(is_test_file("/p/src/attest/x.ts"));
}

}  // namespace
}  // namespace tolvar::agent::quality
