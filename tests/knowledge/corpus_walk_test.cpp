/*
 * Checks which files a knowledge directory contributes and in what order. The cap's text is first
 * parsed alone through `corpus_file_cap`; the walk is then run on real directory trees made in a
 * temporary directory. `collect_corpus_files` takes its cap from the environment, so each walking
 * test fixes that variable before it calls, and a value set in the surrounding shell cannot change
 * the outcome. The file list belongs to the caller and is appended to, which is what lets several
 * roots share one cap.
 */
#include "knowledge/corpus_walk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

struct CapCase {
  // Empty optional for an unset variable, which is a different input from an empty string even
  // though both lead to 2000.
  std::optional<std::string> value;
  std::optional<std::uint64_t> cap;  // none: no cap
};

class CorpusFileCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(CorpusFileCap, ReadsTheVariableExactly) {
  const auto& value = GetParam().value;
  // Both branches of the conditional must have the same type, so the view is wrapped by hand. It
  // points into the test parameter, which outlives the call.
  EXPECT_EQ(corpus_file_cap(value ? std::optional<std::string_view>(*value) : std::nullopt), GetParam().cap)
      << value.value_or("<unset>");
}

// Text that is not wholly a number gives the default of 2000, never the digits that could be read:
// `50 ` is not 50. One leading plus is allowed. 18446744073709551615 is the largest 64-bit value
// and is accepted, while one more overflows and gives the default. Only `0` removes the cap.
INSTANTIATE_TEST_SUITE_P(Cases, CorpusFileCap,
                         ::testing::Values(CapCase{std::nullopt, 2000}, CapCase{"", 2000}, CapCase{"abc", 2000},
                                           CapCase{" 50", 2000}, CapCase{"50 ", 2000}, CapCase{"-5", 2000},
                                           CapCase{"+", 2000}, CapCase{"1.5", 2000},
                                           CapCase{"18446744073709551616", 2000}, CapCase{"+50", 50},
                                           CapCase{"50", 50}, CapCase{"0", std::nullopt},
                                           CapCase{"18446744073709551615", 18446744073709551615u}));

// Paths of `files` relative to `root`, in list order.
std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> out;
  // Works on the path text alone, so it resolves no links and also handles a path that is not on
  // disk. Forward slashes keep the expected lists the same on each platform.
  for (const fs::path& f : files) out.push_back(f.lexically_relative(root).generic_string());
  return out;
}

std::vector<std::string> walk(const fs::path& root) {
  // Starts from an empty list, so the result is exactly what one call adds.
  std::vector<fs::path> files;
  collect_corpus_files(root, files, 0);
  return relative(files, root);
}

TEST(CollectCorpusFiles, TakesMarkdownByExactExtensionInNameOrderDepthFirst) {
  const ScopedEnv cap(kMaxFilesVariable, nullptr);
  TempDir dir;
  const fs::path root = dir.path();
  // Names are written out of order, so a sorted result cannot come from creation order. `.md`
  // alone is a name without an extension to the filesystem library and is left out, as are `.MD`
  // and `.md.bak`. A leading dot does not hide a file or a directory.
  for (const char* name : {"b.md", "a.md", "README.MD", "notes.md.bak", ".md", ".drafts.md", "design.tokens.md",
                           "plain.txt", "sub/c.md", "sub/deeper/d.md", ".hidden/e.md", "z/f.md"})
    write_file(root / name, "x");
  // Files and directories are sorted together by name, and a directory is walked where its name
  // falls: `sub` comes after `design.tokens.md` and before `z`.
  EXPECT_EQ(walk(root), (std::vector<std::string>{".drafts.md", ".hidden/e.md", "a.md", "b.md", "design.tokens.md",
                                                  "sub/c.md", "sub/deeper/d.md", "z/f.md"}));
}

TEST(CollectCorpusFiles, SkipsLinksToDirectoriesAndFiles) {
  const ScopedEnv cap(kMaxFilesVariable, nullptr);
  TempDir dir;
  // The root is one level down, so that `elsewhere` lies outside it and can be reached only
  // through the link.
  const fs::path root = dir.path() / "kb";
  write_file(root / "real.md", "x");
  write_file(dir.path() / "elsewhere" / "outside.md", "x");
  // The link needs `root` to exist, so `real.md` has to be written first.
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "linked");
  // Its name would qualify and its target is in the tree, so following it would list the same
  // content twice.
  fs::create_symlink(root / "real.md", root / "alias.md");
  EXPECT_EQ(walk(root), (std::vector<std::string>{"real.md"}));
}

TEST(CollectCorpusFiles, ListsSixLevelsBelowTheRootAndNoDeeper) {
  const ScopedEnv cap(kMaxFilesVariable, nullptr);
  TempDir dir;
  const fs::path root = dir.path();
  // `six.md` sits in the sixth directory below the root, the last one that is read. The seventh
  // exists on disk and is passed over without an error.
  write_file(root / "1/2/3/4/5/6/six.md", "x");
  write_file(root / "1/2/3/4/5/6/7/seven.md", "x");
  EXPECT_EQ(walk(root), (std::vector<std::string>{"1/2/3/4/5/6/six.md"}));
}

TEST(CollectCorpusFiles, CapStopsTheWalkAtTheFirstFilesInOrder) {
  const ScopedEnv cap(kMaxFilesVariable, "3");
  TempDir dir;
  // Created in reverse order, so the cap has to apply after sorting; stopping at the first three
  // found could keep other files.
  for (const char* name : {"e.md", "d.md", "c.md", "b.md", "a.md"}) write_file(dir.path() / name, "x");
  EXPECT_EQ(walk(dir.path()), (std::vector<std::string>{"a.md", "b.md", "c.md"}));
}

TEST(CollectCorpusFiles, DirectoryEnteredAfterTheListIsFullAddsNothing) {
  const ScopedEnv cap(kMaxFilesVariable, "1");
  TempDir dir;
  write_file(dir.path() / "a.md", "x");
  write_file(dir.path() / "sub" / "b.md", "x");
  // `a.md` fills the list before `sub` is reached, so the cap must also hold inside directories
  // entered later.
  EXPECT_EQ(walk(dir.path()), (std::vector<std::string>{"a.md"}));
}

TEST(CollectCorpusFiles, OneCapBoundsTheListSharedByEveryRoot) {
  const ScopedEnv cap(kMaxFilesVariable, "+2");
  TempDir dir;
  write_file(dir.path() / "kb" / "a.md", "x");
  write_file(dir.path() / "kb" / "b.md", "x");
  write_file(dir.path() / "learned" / "c.md", "x");
  std::vector<fs::path> files;
  // The first call brings the list to two entries. The second compares the cap with the whole list
  // and not with its own additions, otherwise `learned/c.md` would get in.
  collect_corpus_files(dir.path() / "kb", files, 0);
  collect_corpus_files(dir.path() / "learned", files, 0);
  EXPECT_EQ(relative(files, dir.path()), (std::vector<std::string>{"kb/a.md", "kb/b.md"}));
}

TEST(CollectCorpusFiles, ZeroMeansNoCapAndTheListIsOnlyAppendedTo) {
  // Read as a plain limit, 0 would let nothing through; all five files must appear.
  const ScopedEnv cap(kMaxFilesVariable, "0");
  TempDir dir;
  for (int i = 0; i < 5; ++i) write_file(dir.path() / ("n" + std::to_string(i) + ".md"), "x");
  // This entry is never written to disk, so it can show up only if the walk leaves existing
  // entries in place.
  std::vector<fs::path> files = {dir.path() / "already.md"};
  collect_corpus_files(dir.path(), files, 0);
  EXPECT_EQ(relative(files, dir.path()),
            (std::vector<std::string>{"already.md", "n0.md", "n1.md", "n2.md", "n3.md", "n4.md"}));
}

TEST(CollectCorpusFiles, MissingRootOrAFileAsRootAddsNothing) {
  const ScopedEnv cap(kMaxFilesVariable, nullptr);
  TempDir dir;
  write_file(dir.path() / "file.md", "x");
  // A root that is not there gives an empty result and no exception, so callers need not test for
  // it first.
  EXPECT_TRUE(walk(dir.path() / "missing").empty());
  // The name would qualify inside a directory, but a file given as the root is not taken as a
  // corpus of one.
  EXPECT_TRUE(walk(dir.path() / "file.md").empty());
}

}  // namespace
}  // namespace tolvar::knowledge
