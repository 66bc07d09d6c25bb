// Which files count as real source code, in which order they are listed, and
// the bundles and design-token searches built on the same walk.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/quality/source_bundle.hpp"
#include "agent/quality/source_reader.hpp"
#include "agent/quality/source_scan.hpp"
#include "agent/quality/source_walk.hpp"
#include "core/text.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Works on the path text alone, so links are not resolved. The order is left as received because
// the order is itself under test.
std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.lexically_relative(root).generic_string());
  return out;
}

// hash_comments says whether a line starting with "#" is a comment for this text, and real is the
// answer expected from finish().
struct ScanCase {
  const char* name;
  std::string text;
  bool hash_comments;
  bool real;
};

const std::vector<ScanCase>& scan_cases() {
  static const std::vector<ScanCase> cases{
      {"line and block comments only", "// header\n/* block\n comment */\n", false, false},
      {"one line of code after comments", "// header\n/* block */\nexport const x = 1;\n", false, true},
      {"code after a closed block on the same line", "/* a */ x", false, true},
      {"hash lines in python", "# one\n   # two\n", true, false},
      {"interpreter line in javascript", "#!/usr/bin/env node\n", false, true},
      {"unclosed block swallows the rest", "/* never closed\nconst x = 1;\n", false, false},
      {"markup comments and blanks", "<!-- a -->\n  \n<!--\nb\n-->\n", false, false},
      {"markup comment opened first wins", "<!-- /* -->code", false, true},
      {"block comment opened first wins", "/* <!-- */ x", false, true},
      {"a comment line joined across a removed block", "// a /* \n */ code", false, false},
      {"closer searched after the opener", "/*/ x */", false, false},
      {"markup closer searched after the opener", "<!-->x-->", false, false},
      {"a lone slash line", "/\n", false, true},
      {"a lone slash at the end", "  /", false, true},
      {"slash space slash", "/ /", false, true},
      {"comment behind an ideographic space", "\u3000// note\n", false, false},
      {"no-break space then code", "\u00a0x", false, true},
      {"crlf blank lines", "//a\r\n\r\n\r\n", false, false},
      {"lone carriage return is blank", "\r", false, false},
      {"a less-than sign is code", "<", false, true},
      {"unfinished markup opener is code", "<!-", false, true},
      {"doubled slash before a block", "//* x */ y", false, true},
      {"hash is code outside hash languages", "# title", false, true},
      {"empty text", "", false, false},
  };
  return cases;
}

// The answer is asked for only after the last piece, since a lone "/" or "<!-" at the end can be
// judged only when nothing more follows.
bool scan_whole(const ScanCase& c) {
  RealLineScanner scanner(c.hash_comments);
  scanner.feed(c.text);
  return scanner.finish();
}

TEST(RealLineScanner, JudgesCommentsAndBlankLines) {
  for (const auto& c : scan_cases()) EXPECT_EQ(scan_whole(c), c.real) << c.name;
}

// A file arrives in pieces; the answer must not depend on where they break.
TEST(RealLineScanner, SameAnswerWhereverTheTextIsSplit) {
  for (const auto& c : scan_cases()) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      // A scanner carries state from piece to piece, so each cut needs a new one.
      RealLineScanner scanner(c.hash_comments);
      scanner.feed(std::string_view(c.text).substr(0, cut));
      scanner.feed(std::string_view(c.text).substr(cut));
      EXPECT_EQ(scanner.finish(), c.real) << c.name << " cut at " << cut;
    }
    RealLineScanner bytewise(c.hash_comments);
    // The view points at the loop variable, which is gone after each round, so the scanner has to
    // keep what it needs by value. For the empty text feed() is never called, and finish() must
    // still answer no.
    for (char byte : c.text) bytewise.feed(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise.finish(), c.real) << c.name << " byte by byte";
  }
}

TEST(SourceWalk, ListsDirectoriesInByteOrderDepthFirst) {
  TempDir dir;
  const fs::path root = dir.path();
  // Created out of order; byte order differs from any locale collation
  // (capitals before "_", "_" before lower case, "ä" last).
  for (const char* name : {"\xc3\xa4.ts", "a.ts", "_x.ts", "Z.ts", "B.ts", "m/inner.ts", "l.ts", "n.ts"})
    write_file(root / name, "export const v = 1;\n");
  EXPECT_EQ(relative(real_source_files(root), root),
            (std::vector<std::string>{"B.ts", "Z.ts", "_x.ts", "a.ts", "l.ts", "m/inner.ts", "n.ts",
                                      "\xc3\xa4.ts"}));
}

// All files hold the same line of code, so the name alone decides. Only the part after the last
// dot counts, which admits x.d.ts. The name ".ts" is a dot file without an extension, and "x." has
// an empty one.
TEST(SourceWalk, ExtensionsAreExactAndCaseSensitive) {
  TempDir dir;
  const fs::path root = dir.path();
  for (const char* name : {"App.TSX", "README.md", "package.json", ".ts", "x.", "x.d.ts", "main.py", "style.css"})
    write_file(root / name, "code();\n");
  EXPECT_EQ(relative(real_source_files(root), root), (std::vector<std::string>{"main.py", "style.css", "x.d.ts"}));
}

// Every directory holds a file that would otherwise be listed, so its absence is due to the
// directory's name.
TEST(SourceWalk, SkipsBuildDependencyAndHiddenDirectories) {
  TempDir dir;
  const fs::path root = dir.path();
  for (const char* skipped : {"node_modules", "dist", "output", ".tolvar", ".github", "build", "target", "vendor",
                              "coverage", "__pycache__", "out"})
    write_file(root / skipped / "a.js", "run();\n");
  // The names are matched exactly, so "Dist" is an ordinary directory. The test needs a file
  // system that tells it apart from "dist".
  write_file(root / "Dist/a.js", "run();\n");
  // A hidden directory is skipped below the root as well, even within a source directory that is
  // walked.
  write_file(root / "src/.cache/a.js", "run();\n");
  EXPECT_EQ(relative(real_source_files(root), root), (std::vector<std::string>{"Dist/a.js"}));
}

// The root is level 0. The file in the sixteenth directory below it is listed, and the one in the
// seventeenth is not.
TEST(SourceWalk, StopsBelowSixteenLevels) {
  TempDir dir;
  fs::path deep = dir.path();
  for (int level = 1; level <= 16; ++level) deep /= "d";
  write_file(deep / "ok.go", "package main\n");
  write_file(deep / "d" / "too_deep.go", "package main\n");
  const auto files = real_source_files(dir.path());
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].filename(), "ok.go");
}

// When a/ is opened nothing has been found yet, so all 601 of its files are listed. The root is
// already open and adds b.c, which makes 602. Only c/, opened after that, is turned away. A cap
// tested for each file would give a different count.
TEST(SourceWalk, CapIsTestedWhenADirectoryIsOpened) {
  TempDir dir;
  const fs::path root = dir.path();
  for (int i = 0; i < 601; ++i) write_file(root / "a" / ("f" + std::to_string(i) + ".c"), "int x;\n");
  write_file(root / "b.c", "int y;\n");
  write_file(root / "c/late.c", "int z;\n");
  const auto files = real_source_files(root);
  EXPECT_EQ(files.size(), 602U);
  EXPECT_EQ(files.back(), root / "b.c") << "the directory being read is listed to its end";
  EXPECT_TRUE(std::none_of(files.begin(), files.end(), [](const fs::path& f) { return f.filename() == "late.c"; }));
}

// The linked directory would list target.ts a second time, and linked.ts would repeat real.ts.
// Each file appears once, under its own path.
TEST(SourceWalk, PassesOverLinksFifosAndFilesThatAreNotUtf8) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "real.ts", "run();\n");
  write_file(root / "elsewhere/target.ts", "run();\n");
  fs::create_directory_symlink(root / "elsewhere", root / "linked_dir");
  fs::create_symlink(root / "real.ts", root / "linked.ts");
  // Opening a pipe for reading waits until someone writes to it. If the walk opened files before
  // looking at their type, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((root / "pipe.ts").c_str(), 0600), 0);
  // Invalid UTF-8 far beyond the first read: the whole file must be checked.
  write_file(root / "tail_invalid.js", "run();\n" + std::string(600 * 1024, 'x') + "\xff");
  // tail_invalid.js has real code on its first line, so finding code early must not end the check
  // of its encoding: the bad byte is its last.
  EXPECT_EQ(relative(real_source_files(root), root), (std::vector<std::string>{"elsewhere/target.ts", "real.ts"}));
}

// Each comment line is 22 bytes: three for the slashes and blank, 18 for six characters, one for
// the line break. As 22 does not divide a power of two, reads of such a size end at shifting
// places, some of them inside a character.
TEST(SourceWalk, CharacterAcrossReadBoundariesIsWellFormed) {
  TempDir dir;
  // Comment lines of Chinese text that straddle any buffer size, with the
  // only line of code at the very end.
  std::string text;
  while (text.size() < 700 * 1024) text += "// 注释内容说明\n";
  // A scan that gave up early would have seen only comments and would leave the file out.
  text += "ok();\n";
  write_file(dir.path() / "long.ts", text);
  EXPECT_EQ(real_source_files(dir.path()).size(), 1U);
}

// A root that does not exist is treated like an empty one by the walk and by the bundle, with no
// exception in either.
TEST(SourceWalk, MissingRootGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(real_source_files(dir.path() / "missing").empty());
  EXPECT_EQ(bundle_sources_for_review(dir.path() / "missing", 18000), "");
}

// The header takes 32 bytes and the opening text 7, which leaves 961 of the 1000. That holds 320
// characters of 3 bytes, 960 in all, so the first part ends at 999 bytes.
TEST(SourceBundle, LargeMinifiedFileIsCutWithoutSplittingACharacter) {
  TempDir dir;
  const fs::path root = dir.path();
  // One 3 MB line of minified code whose characters are 3 bytes long.
  std::string minified = "var s=\"";
  while (minified.size() < 3 * 1024 * 1024) minified += "中";
  write_file(root / "a/bundle.min.js", minified);
  write_file(root / "b/next.js", "next();\n");
  const std::string bundle = bundle_sources_for_review(root, 1000);
  const std::string header = "\n// ===== a/bundle.min.js =====\n";
  // Also guards the subtraction below: a bundle that starts this way is at least 42 bytes long,
  // more than next_header, so the unsigned difference cannot wrap around.
  ASSERT_TRUE(bundle.starts_with(header + "var s=\"中"));
  // The first file fills the bundle to its last whole character; as the
  // bundle is then still a byte or two short of the limit, the next file's
  // header follows, but none of its text.
  const std::string next_header = "\n// ===== b/next.js =====\n";
  const std::size_t first_part = bundle.size() - next_header.size();
  EXPECT_TRUE(bundle.ends_with(next_header));
  EXPECT_LT(first_part, 1000U);
  EXPECT_GT(first_part, 997U);
  EXPECT_EQ((first_part - header.size() - 7) % 3, 0U) << "no character is split";
}

// The last byte of b.js opens a two-byte character that never ends. It lies far beyond the limit
// of 18000, so the file has to be checked past the part that could be shown. Were b.js kept, it
// would also fill the bundle and push c.js out.
TEST(SourceBundle, FileThatTurnsOutNotUtf8IsLeftOutHeaderAndAll) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "a.js", "first();\n");
  write_file(root / "b.js", "second();\n" + std::string(400 * 1024, 'y') + "\xc3");
  write_file(root / "c.js", "third();\n");
  const std::string bundle = bundle_sources_for_review(root, 18000);
  // The blank line between the two parts comes from the line break that begins each header.
  EXPECT_EQ(bundle, "\n// ===== a.js =====\nfirst();\n\n// ===== c.js =====\nthird();\n");
}

// The limit is tested before a header is added, not against its length. With a limit of 10 the
// whole header appears, and the file's text gets no room.
TEST(SourceBundle, HeaderIsWrittenWholeEvenPastTheLimit) {
  TempDir dir;
  write_file(dir.path() / "long_file_name_for_the_header.ts", "go();\n");
  EXPECT_EQ(bundle_sources_for_review(dir.path(), 10), "\n// ===== long_file_name_for_the_header.ts =====\n");
}

// This search differs from the source walk in that it enters output/. Names match in any letter
// case, but only with the endings json and css, so design-tokens.js is passed over. The files may
// be empty, as their contents do not matter.
TEST(DesignTokens, FoundByNameInOutputButNotInDependencies) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "output/design-tokens.json", "{}");
  write_file(root / "node_modules/pkg/design-tokens.json", "{}");
  write_file(root / ".next/design-tokens.css", "");
  write_file(root / "src/styles/Design-Tokens.CSS", "");
  write_file(root / "src/design-tokens.js", "");
  std::vector<fs::path> found;
  find_design_token_files(root, found, 0);
  EXPECT_EQ(relative(found, root),
            (std::vector<std::string>{"output/design-tokens.json", "src/styles/Design-Tokens.CSS"}));
}

// Depth counts directories below the start, which is 0: the file in directory 6 is found and the
// one in 7 is not.
TEST(DesignTokens, SearchStopsAtDepthSixAndAfterEightFinds) {
  TempDir dir;
  fs::path six = dir.path() / "1/2/3/4/5/6";
  write_file(six / "design-tokens.css", "");
  write_file(six / "7" / "design-tokens.css", "");
  std::vector<fs::path> found;
  find_design_token_files(dir.path(), found, 0);
  EXPECT_EQ(relative(found, dir.path()), (std::vector<std::string>{"1/2/3/4/5/6/design-tokens.css"}));

  TempDir many;
  // Each directory holds one file, so the count rises by one per directory and stops at exactly
  // eight. With several files in one directory it could go higher, since the limit is tested
  // before reading.
  for (int i = 0; i < 9; ++i) write_file(many.path() / ("d" + std::to_string(i)) / "design-tokens.json", "");
  write_file(many.path() / "z/design-tokens.json", "");
  // The vector still holds the find from the first tree. Without this the count below would not be
  // that of the second tree alone.
  found.clear();
  find_design_token_files(many.path(), found, 0);
  EXPECT_EQ(found.size(), 8U) << "no directory is read once more than seven were found";
}

}  // namespace
}  // namespace tolvar::agent::quality
