/*
 * Checks the helpers that list folders and read gate reports for the pages. The folder tests build
 * a small tree in a temporary directory, and the report tests pass JSON text straight in. The
 * listing filters take the result of `list_entries`, and the tests sort what they return before
 * comparing names.
 */
#include "tui/commands/pages/page_readers.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tolvar::tui::pages {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Keeps the order of its input, so callers sort first: the file system promises no order for
// directory entries.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.filename().string());
  return out;
}

TEST(PageReaders, MarkdownStemsAreSortedByteWiseWithoutIndexOrOtherExtensions) {
  TempDir dir;
  // Byte order puts `A` before `b`. A file named just `.md` has no extension for the file system
  // library and drops out, while the directory `x.md` made below does count.
  for (const char* name : {"b.md", "A.md", "00-index.md", "notes.MD", ".md", "c.txt"}) write_file(dir.path() / name, "x");
  fs::create_directory(dir.path() / "x.md");
  EXPECT_EQ(list_markdown_stems(dir.path()), (std::vector<std::string>{"A", "b", "x"}));
  EXPECT_TRUE(list_markdown_stems(dir.path() / "missing").empty());
}

TEST(PageReaders, ZipEntriesNeedTheExactLowerCaseExtension) {
  TempDir dir;
  for (const char* name : {"a.zip", "b.ZIP", ".zip", "c.zip.txt", "d.zip"}) write_file(dir.path() / name, "x");
  std::vector<fs::path> entries = zip_entries(list_entries(dir.path()));
  sort_by_name(entries);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"a.zip", "d.zip"}));
}

TEST(PageReaders, SubdirectoriesFollowLinksAndSkipFiles) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  write_file(dir.path() / "file", "x");
  std::vector<fs::path> entries = subdirectory_entries(list_entries(dir.path()));
  sort_by_name(entries);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"link", "real"}));
}

TEST(PageReaders, MarkdownCountIsCaseSensitiveAndStopsSevenLevelsDown) {
  TempDir dir;
  // The three counted files are `README.md`, `a/b.md` and `six.md`, which lies six folders down.
  // `seven.md` is one folder too deep, `notes.MD` has the wrong case and `.md` has no extension.
  write_file(dir.path() / "README.md", "x");
  write_file(dir.path() / "notes.MD", "x");
  write_file(dir.path() / ".md", "x");
  write_file(dir.path() / "a/b.md", "x");
  write_file(dir.path() / "1/2/3/4/5/6/six.md", "x");
  write_file(dir.path() / "1/2/3/4/5/6/7/seven.md", "x");
  EXPECT_EQ(count_markdown_files(dir.path()), 3u);
}

TEST(PageReaders, GateScoreIsTheTotalNotTheFirstCheckScore) {
  // The check's own score of 40 comes first in the text, so a reader that took the first score it
  // met would return 40 instead of 88.
  const std::string report = R"({
  "passed": true,
  "checks": [ { "name": "lint", "score": 40 } ],
  "total_score": 88
})";
  EXPECT_EQ(read_gate_score(report), 88u);
  EXPECT_EQ(read_gate_passed(report), true);
}

TEST(PageReaders, GateReadersGiveNoneForWhatTheyCannotRead) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> score;
    std::optional<bool> passed;
  };
  // A fraction is dropped (88.5 gives 88), and 99999999999 does not fit in 32 bits, so it gives
  // none rather than a wrapped number. Quoted values are not converted. Score and verdict are read
  // independently: one can be missing while the other is found.
  const Case cases[] = {
      {R"({"score": 70})", std::nullopt, std::nullopt},
      {R"({"total_score": 88.5, "passed": false})", 88u, false},
      {R"({"total_score": 99999999999, "passed": "yes"})", std::nullopt, std::nullopt},
      {R"({"total_score": "88", "passed" :  true})", std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_gate_score(c.text), c.score) << c.text;
    EXPECT_EQ(read_gate_passed(c.text), c.passed) << c.text;
  }
}

}  // namespace
}  // namespace tolvar::tui::pages
