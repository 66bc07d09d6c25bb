/*
 * Checks which knowledge files are placed into a project and which are left alone.
 * shipped_knowledge_paths gives the targets, and seed_knowledge_files asks a callback for the
 * content of a path, writes what is absent and returns how many files it wrote. The counts in the
 * tests are measured against 21 targets, so adding or removing a shipped file changes them.
 */
#include "tui/commands/seed_knowledge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Carries every shipped file as a small document of its own.
std::optional<std::string> carried(std::string_view path) {
  // The id repeats the path the callback was given, which comes without the knowledge/ prefix.
  // Line ends are bare LF, so a conversion to CRLF shows in the result.
  return "---\nid: " + std::string(path) + "\n---\n\n# Title\n\nBody.\n";
}

TEST(SeedKnowledge, TwentyOneDistinctPathsUnderTheKnowledgeFolder) {
  std::set<std::string_view> paths;
  for (const std::string_view path : shipped_knowledge_paths()) {
    EXPECT_TRUE(paths.insert(path).second) << path;
    EXPECT_TRUE(path.starts_with("knowledge/")) << path;
  }
  EXPECT_TRUE(paths.contains("knowledge/design-systems/modern-minimal.md"));
}

TEST(SeedKnowledge, AFileTheProgramDoesNotCarryIsSkipped) {
  TempDir root;
  const ShippedKnowledge some = [](std::string_view path) -> std::optional<std::string> {
    if (path.starts_with("design-systems/")) return carried(path);
    return std::nullopt;
  };
  EXPECT_EQ(seed_knowledge_files(root.path(), some), 6u);
  // Not even the folder may appear when none of its files can be supplied.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "knowledge/seed-templates"));
  EXPECT_EQ(seed_knowledge_files(root.path(), nullptr), 0u);
}

TEST(SeedKnowledge, WritesOnlyWhatIsMissingWithCrlf) {
  TempDir root;
  // A file with the user's text and, below, a directory with a target's name both count as
  // present: 21 - 2 = 19 files are written.
  write_file(root.path() / "knowledge/seed-templates/dashboard.md", "mine");
  std::filesystem::create_directories(root.path() / "knowledge/seed-templates/docs-site.md");
  EXPECT_EQ(seed_knowledge_files(root.path(), carried), 19u);
  EXPECT_EQ(read_file(root.path() / "knowledge/seed-templates/dashboard.md"), "mine");
  const std::string minimal = read_file(root.path() / "knowledge/design-systems/modern-minimal.md");
  EXPECT_EQ(minimal, "---\r\nid: design-systems/modern-minimal.md\r\n---\r\n\r\n# Title\r\n\r\nBody.\r\n");
  EXPECT_EQ(seed_knowledge_files(root.path(), carried), 0u);
}

TEST(SeedKnowledge, NeverWritesThroughALink) {
  TempDir root;
  TempDir elsewhere;
  std::filesystem::create_symlink(elsewhere.path(), root.path() / "knowledge");
  EXPECT_EQ(seed_knowledge_files(root.path(), carried), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

  TempDir second;
  std::filesystem::create_directories(second.path() / "knowledge/experts");
  // The link stands in the middle of a target path and points to something that does not exist, so
  // a plain existence check would see nothing there. Just the one file behind it is skipped: 21 -
  // 1 = 20.
  std::filesystem::create_symlink(elsewhere.path() / "target.md", second.path() / "knowledge/experts/devops");
  const std::size_t written = seed_knowledge_files(second.path(), carried);
  EXPECT_EQ(written, 20u);  // devops/methodology.md sits behind a link
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace tolvar::tui
