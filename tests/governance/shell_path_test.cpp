/*
 * Checks how DirTable turns shell path text into a normalized location and then classifies it. A
 * walk starts from a directory index, with DirTable::kStart standing for the unnamed starting
 * directory, and its PathWalk result is what the text, protection and device queries take. Passing
 * a walk to enter gives an index that later walks can start from, so a test can follow a change of
 * directory. The assertions rest on path text alone, so none of the named files or devices has to
 * exist.
 */
#include "governance/shell_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvar::governance {
namespace {

// The starting directory has no known depth, so climbing is judged by count: two levels up is
// still an ordinary place, three is treated as root or home.
TEST(ShellPath, RootAndHomeInEverySpelling) {
  const DirTable dirs;
  struct Case {
    const char* path;
    bool root_or_home;
  };
  const Case cases[] = {
      {"/", true},       {"//", true},         {"/./", true},       {"/.", true},        {"/*", true},
      {"/..", true},     {"~", true},          {"~/", true},        {"~/..", true},      {"~/*", true},
      {"~/.*", true},    {"$HOME", true},      {"${HOME}/", true},  {"$home/*", true},   {"$HOME/..", true},
      {"../../..", true}, {"a/../../../..", true}, {"../../../*", true},
      {"/tmp", false},   {"/tmp/..x", false},  {"~/x", false},      {"~/.cache/x", false}, {"../..", false},
      {"../../../x", false}, {"..", false},   {".", false},        {"*", false},        {"$HOMEX", false},
      {"$PWD", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dirs.is_root_or_home(dirs.walk(DirTable::kStart, c.path)), c.root_or_home) << c.path;
}

TEST(ShellPath, ResolvesAgainstTheWorkingDirectory) {
  DirTable dirs;
  // The . and the trailing slash vanish in the walk, so the entered directory is /tmp/a.
  const std::size_t tmp_a = dirs.enter(dirs.walk(DirTable::kStart, "/tmp/./a/"));
  EXPECT_EQ(dirs.text(dirs.walk(tmp_a, ".")), "/tmp/a");
  EXPECT_TRUE(dirs.is_root_or_home(dirs.walk(tmp_a, "../..")));
  EXPECT_TRUE(dirs.is_root_or_home(dirs.walk(tmp_a, "$PWD/../../*")));
  EXPECT_FALSE(dirs.is_root_or_home(dirs.walk(tmp_a, "..")));
  // Climbs add up across enter: two levels are stored here, and the single .. in the next check
  // makes the third.
  const std::size_t up = dirs.enter(dirs.walk(DirTable::kStart, "../.."));
  EXPECT_TRUE(dirs.is_root_or_home(dirs.walk(up, "..")));
  // Only y is cancelled by the last .., and the two stored climbs stay at the front of the text.
  EXPECT_EQ(dirs.text(dirs.walk(up, "x/y/..")), "../../x");
  const std::size_t home = dirs.enter(dirs.walk(DirTable::kStart, "~/src"));
  EXPECT_TRUE(dirs.is_root_or_home(dirs.walk(home, "..")));
  EXPECT_EQ(dirs.text(dirs.walk(home, "../x")), "~/x");
}

// Protection depends on both the name and where it lies relative to the starting directory.
TEST(ShellPath, GovernanceFilesAreFoundCaseSensitively) {
  DirTable dirs;
  struct Case {
    const char* path;
    Protection protection;
    const char* text;
  };
  // A .git counts at the start, above it or under an absolute path, but not below a subdirectory;
  // its hooks rank as File, not Git. Claude settings count at any depth, as pkg/.claude shows. A
  // wildcard or unknown variable inside .tolvar is taken as possibly naming a protected file,
  // while a bare * or $X is not. Other names in .tolvar, such as notes.md, stay unprotected.
  const Case cases[] = {
      {".tolvar/rules.toml", Protection::File, ".tolvar/rules.toml"},
      {"./.tolvar//rules.toml", Protection::File, ".tolvar/rules.toml"},
      {"x/../.tolvar/rules.toml", Protection::File, ".tolvar/rules.toml"},
      {"$PWD/.tolvar/trust.json", Protection::File, ".tolvar/trust.json"},
      {".tolvar/audit", Protection::File, ".tolvar/audit"},
      {".tolvar/audit/tool-calls.jsonl", Protection::File, ".tolvar/audit/tool-calls.jsonl"},
      {".tolvar/*", Protection::File, ".tolvar/*"},
      {"/work/p/.git/HEAD", Protection::Git, "/work/p/.git/HEAD"},
      {".git", Protection::Git, ".git"},
      {"../.git/index", Protection::Git, "../.git/index"},
      {".git/hooks/pre-commit", Protection::File, ".git/hooks/pre-commit"},
      {"my-app/.git", Protection::None, "my-app/.git"},
      {"vendor/lib/.git/hooks/x", Protection::None, "vendor/lib/.git/hooks/x"},
      {".tolvarrc", Protection::File, ".tolvarrc"},
      {".claude/settings.json", Protection::File, ".claude/settings.json"},
      {"pkg/.claude/settings.local.json", Protection::File, "pkg/.claude/settings.local.json"},
      {".claude/commands/x.md", Protection::None, ".claude/commands/x.md"},
      {".claude", Protection::Folder, ".claude"},
      {".", Protection::Project, "."},
      {"$PWD", Protection::Project, "."},
      {"..", Protection::None, ".."},
      {".tolvar/$X", Protection::File, ".tolvar/$X"},
      {"$X", Protection::None, "$X"},
      {".*", Protection::File, ".*"},
      {".tolvar", Protection::Folder, ".tolvar"},
      {".tolvar/", Protection::Folder, ".tolvar"},
      {".tolvar/notes.md", Protection::None, ".tolvar/notes.md"},
      {".tolvar/rules.toml.new", Protection::None, ".tolvar/rules.toml.new"},
      {".GIT/config", Protection::None, ".GIT/config"},
      {".Tolvar/rules.toml", Protection::None, ".Tolvar/rules.toml"},
      {".gitignore", Protection::None, ".gitignore"},
      {".github/x", Protection::None, ".github/x"},
      {"*", Protection::None, "*"},
  };
  for (const Case& c : cases) {
    const PathWalk walk = dirs.walk(DirTable::kStart, c.path);
    EXPECT_EQ(dirs.protection(walk), c.protection) << c.path;
    EXPECT_EQ(dirs.text(walk), c.text) << c.path;
  }
  // A bare rules.toml is protected here only because the entered directory supplies the .tolvar
  // part.
  const std::size_t inside = dirs.enter(dirs.walk(DirTable::kStart, ".tolvar"));
  EXPECT_EQ(dirs.protection(dirs.walk(inside, "rules.toml")), Protection::File);
  EXPECT_EQ(dirs.protection(dirs.walk(inside, "../.tolvar/trust.json")), Protection::File);
  EXPECT_EQ(dirs.protection(dirs.walk(inside, "../src/a.ts")), Protection::None);
  // A `.git` below the starting directory belongs to another repository.
  const std::size_t nested = dirs.enter(dirs.walk(DirTable::kStart, "repo/.git/refs"));
  EXPECT_EQ(dirs.protection(dirs.walk(nested, "heads/main")), Protection::None);
  const std::size_t git = dirs.enter(dirs.walk(DirTable::kStart, ".git/refs"));
  EXPECT_EQ(dirs.protection(dirs.walk(git, "heads/main")), Protection::Git);
  // The climb from .git/refs lands in .git/hooks, so the result changes from Git to File.
  EXPECT_EQ(dirs.protection(dirs.walk(git, "../hooks/pre-push")), Protection::File);
  EXPECT_EQ(dirs.protection(dirs.walk(git, "../../src")), Protection::None);
}

TEST(ShellPath, Devices) {
  const DirTable dirs;
  auto walk = [&](const char* p) { return dirs.walk(DirTable::kStart, p); };
  // Repeated slashes and . parts are removed before matching, so //dev/./sda1 is still a device.
  for (const char* p : {"/dev/sda", "//dev/./sda1", "/dev/nvme0n1", "/dev/mmcblk0p1", "/dev/mapper/root", "/dev/vdb",
                        "/dev/xvda", "/dev/disk/by-id/x"})
    EXPECT_TRUE(dirs.is_block_device(walk(p))) << p;
  // The match needs an absolute path below /dev: /tmp/dev/sda and the relative dev/sda fail, and
  // so does /dev itself.
  for (const char* p : {"/dev/null", "/dev/stdout", "/dev/shm/x", "dev/sda", "/tmp/dev/sda", "/dev"})
    EXPECT_FALSE(dirs.is_block_device(walk(p))) << p;
  for (const char* p : {"/dev/null", "//dev/null", "/dev/fd/1", "/dev/stderr", "/dev/urandom"})
    EXPECT_TRUE(dirs.is_harmless_device(walk(p))) << p;
  // /dev/null has to be the whole path; a further part such as /x ends the match.
  for (const char* p : {"/dev/sda", "null", "/dev/null/x"}) EXPECT_FALSE(dirs.is_harmless_device(walk(p))) << p;
}

}  // namespace
}  // namespace tolvar::governance
