/*
 * Checks which files the source walk gathers, in what order and where it stops. Two tests feed
 * single values to the limit parser and the extension filter, and the others run the walk over
 * temporary directories. Those that expect files go through collect, whose root-relative strings
 * with forward slashes let a whole list, order included, be compared at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/adopt/source_walk.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::adopt {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The walk starts at depth 0, and a limit of 0 means no limit, not an empty result.
std::vector<std::string> collect(const fs::path& root, std::uint64_t limit) {
  std::vector<fs::path> list;
  collect_source_files(root, list, 0, limit);
  std::vector<std::string> out;
  for (const fs::path& p : list) out.push_back(p.lexically_relative(root).generic_string());
  return out;
}

TEST(AdoptWalk, FileLimitFromTheEnvironment) {
  struct Case {
    const char* value;
    std::uint64_t limit;
  };
  // The whole text must be a number: a plus sign passes, but a space on either side falls back to
  // 4000. 18446744073709551615 is the largest 64-bit value, so one more overflows and falls back
  // too.
  for (const Case& c : {Case{nullptr, 4000}, Case{"0", 0}, Case{"+10", 10}, Case{"10", 10}, Case{"abc", 4000},
                        Case{"-5", 4000}, Case{" 10", 4000}, Case{"10 ", 4000}, Case{"", 4000},
                        Case{"18446744073709551615", 18446744073709551615u}, Case{"18446744073709551616", 4000}}) {
    ScopedEnv env("TOLVAR_ADOPT_MAX_FILES", c.value);
    EXPECT_EQ(adopt_file_limit(), c.limit) << (c.value ? c.value : "(unset)");
  }
}

TEST(AdoptWalk, ExtensionsCompareLowerCasedAfterTheLastDot) {
  for (const char* name : {"App.TSX", "a.ts", "x.test.JS", ".eslintrc.json", "schema.graphql", "q.gql", "m.mm",
                           "c.h", "Cargo.toml", "a.yml"})
    EXPECT_TRUE(has_indexable_extension(name)) << name;
  // A leading dot alone starts no extension, so ".ts" fails while ".eslintrc.json" passes. Byte
  // 0xFF is negative where char is signed, so lower-casing must not pass it on as is.
  for (const char* name : {"Dockerfile", ".env", "Makefile", "a.txt", "a.", ".ts", "a.tsx.bak", "a.html", "x.\xFF"})
    EXPECT_FALSE(has_indexable_extension(name)) << name;
}

TEST(AdoptWalk, SkipsBulkyAndHiddenDirectoriesAndLinksInByteOrder) {
  TempDir dir;
  const fs::path root = dir.path();
  // Needs a case-sensitive file system, since src/b.ts and src/B.ts must be two files.
  for (const char* f : {"src/b.ts", "src/B.ts", "src/a.ts", "src/App.TSX", ".eslintrc.json", "Build/x.js",
                        "node_modules/m/index.js", ".github/workflows/ci.yml", "target/x.rs", "Dockerfile", ".env",
                        "docs/readme.md", "z.py", "dist/app.js", "__pycache__/x.py", "Vendor/x.go"})
    write_file(root / f, "x\n");
  fs::create_symlink(root / "src", root / "linked-src");
  fs::create_symlink(root / "z.py", root / "linked.py");
  // Capitals sort before small letters in byte order, so "B.ts" precedes "a.ts".
  EXPECT_EQ(collect(root, 0), (std::vector<std::string>{".eslintrc.json", "Build/x.js", "Vendor/x.go",
                                                        "docs/readme.md", "src/App.TSX", "src/B.ts", "src/a.ts",
                                                        "src/b.ts", "z.py"}));
  // The limit keeps the first files in walk order.
  EXPECT_EQ(collect(root, 3), (std::vector<std::string>{".eslintrc.json", "Build/x.js", "Vendor/x.go"}));
}

TEST(AdoptWalk, ListsDirectoriesDownToEightLevelsBelowTheRoot) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::path eight = root;
  for (int i = 1; i <= 8; ++i) eight /= "d" + std::to_string(i);
  write_file(eight / "deep8.ts", "x");
  // d9 is the ninth level, one too deep, so deep9.ts must stay out.
  write_file(eight / "d9" / "deep9.ts", "x");
  EXPECT_EQ(collect(root, 0), (std::vector<std::string>{"d1/d2/d3/d4/d5/d6/d7/d8/deep8.ts"}));
}

TEST(AdoptWalk, AnUnlistableDirectoryAddsNothing) {
  TempDir dir;
  std::vector<fs::path> list;
  collect_source_files(dir.path() / "missing", list, 0, 0);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace tolvar::agent::adopt
