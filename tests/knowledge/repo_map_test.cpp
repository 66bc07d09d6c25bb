/*
 * Checks the repository map from the directory walk to the cache on disk. The tests write source
 * trees into temporary directories, build the map, then alter sources or cache files and build
 * again to see which result is used. Most builds switch off the in-process memo, because it would
 * otherwise answer before the disk cache is consulted. The walk, the source signature and the text
 * format of the cache are also tested directly.
 */
#include "knowledge/repo_map.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "knowledge/repo_symbols.hpp"
#include "repo_symbol_builder.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::sym;
using test_support::TempDir;
using test_support::write_file;

const fs::path kFixture = fs::path(TOLVAR_FIXTURES_DIR) / "repo_map";
// Relative on purpose: each test joins it to its own project root.
const fs::path kCache = fs::path(".tolvar") / "repomap-cache";

// Sets access and modification time alike, on a link itself and not on its target. The fatal
// assertion returns from this helper only; the calling test goes on.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanos) {
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The ten-language fixture project, with what the walk must pass over, every
// file's time fixed so that the source signature is known.
fs::path fixture_project(const TempDir& dir) {
  const fs::path root = dir.path() / "project";
  fs::copy(kFixture / "project", root, fs::copy_options::recursive);
  write_file(root / "node_modules" / "pkg" / "index.js", "export function fromDependency() {}\n");
  write_file(root / ".hidden" / "a.ts", "export function hidden() {}\n");
  write_file(root / "output" / "gen.py", "def generated():\n");
  // The standard library treats ".ts" as a name without an extension, and the extension of
  // "notes.py." below is a lone dot.
  write_file(root / "web" / "src" / ".ts", "export function dotName() {}\n");
  write_file(root / "notes.py.", "def trailing_dot():\n");
  write_file(root / "README.md", "# readme\n");
  // The target is relative to the link's own directory, so it leads to the project's web
  // directory. Following it would list those sources twice.
  fs::create_directory_symlink("web", root / "linked");
  // Runs after the last write, since a later write would give a file the current time and change
  // the signature.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) set_mtime(entry.path(), 1700000000, 123456789);
  }
  return root;
}

// Zero padding makes name order equal number order: f0999.py sorts before f1000.py.
std::string fmt_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04d.py", i);
  return name;
}

TEST(RepoMap, TenLanguageProjectWritesTheExpectedCacheAndReadsItBack) {
  TempDir dir;
  const fs::path root = fixture_project(dir);
  const auto map = build_repo_map(root, {.use_memo = false});

  const std::string expected_symbols = read_file(kFixture / "expected" / "symbols.json");
  EXPECT_EQ(read_file(root / kCache / "symbols.json"), expected_symbols);
  EXPECT_EQ(read_file(root / kCache / "signature.txt"), read_file(kFixture / "expected" / "signature.txt"));
  const auto parsed = parse_repo_map(expected_symbols);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(map, *parsed);

  // A cache hit reads the stored map and never rewrites it.
  std::string edited = expected_symbols;
  // Marks the stored map with a score no build of this fixture gives. The signature file is left
  // alone, so the next call still counts as a cache hit and 99.5 can only have come from disk.
  edited.replace(edited.find("17.3"), 4, "99.5");
  write_file(root / kCache / "symbols.json", edited);
  const auto cached = build_repo_map(root, {.use_memo = false});
  ASSERT_FALSE(cached.empty());
  EXPECT_EQ(cached.front().score, 99.5);
  EXPECT_EQ(read_file(root / kCache / "symbols.json"), edited);

  // A changed size makes the signature differ: rebuilt and rewritten.
  write_file(root / "jvm" / "Util.kt", "public fun only() {}\n");
  const auto rebuilt = build_repo_map(root, {.use_memo = false});
  // The old top score shows that the map was computed again and not read from the edited cache.
  EXPECT_EQ(rebuilt.front().score, 17.3);
  EXPECT_NE(read_file(root / kCache / "symbols.json"), edited);
  EXPECT_NE(read_file(root / kCache / "signature.txt"), read_file(kFixture / "expected" / "signature.txt"));
}

TEST(RepoMap, NoSourceFilesMeansNoCacheDirectory) {
  TempDir dir;
  write_file(dir.path() / "docs" / "a.md", "# a\n");
  write_file(dir.path() / "node_modules" / "x" / "index.ts", "export function f() {}\n");
  EXPECT_TRUE(build_repo_map(dir.path(), {.use_memo = false}).empty());
  EXPECT_FALSE(fs::exists(dir.path() / ".tolvar"));
  EXPECT_TRUE(build_repo_map(dir.path() / "missing").empty());
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(RepoMap, SourcesWithoutSymbolsCacheAnEmptyMap) {
  TempDir dir;
  write_file(dir.path() / "a.ts", "import x from 'y';\n");
  EXPECT_TRUE(build_repo_map(dir.path(), {.use_memo = false}).empty());
  // An empty symbols file is a valid cached result. The signature beside it records which sources
  // it stands for.
  EXPECT_EQ(read_file(dir.path() / kCache / "symbols.json"), "");
  EXPECT_TRUE(read_file(dir.path() / kCache / "signature.txt").starts_with("schema=v1\na.ts\t"));
  EXPECT_TRUE(build_repo_map(dir.path(), {.use_memo = false}).empty());
}

TEST(RepoMap, ACallWithinTheWindowReturnsTheMemo) {
  TempDir dir;
  const fs::path root = dir.path() / "p";
  write_file(root / "src" / "a.py", "def first():\n");
  const auto started = std::chrono::steady_clock::now();
  const auto first = build_repo_map(root);
  // A nested change leaves the root's own time alone: the memo answers.
  write_file(root / "src" / "a.py", "def first():\ndef second():\n");
  const auto again = build_repo_map(root);
  // Timing starts before the first build, so the measured span covers the whole age of the memo.
  // Past this bound the memo may have expired and the equality below would prove nothing.
  if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(600)) {
    GTEST_SKIP() << "the machine is too slow to stay inside the memo window";
  }
  EXPECT_EQ(again, first);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].symbols.size(), 1u);
  // Past the memo the change is seen.
  EXPECT_EQ(build_repo_map(root, {.use_memo = false})[0].symbols.size(), 2u);
  // A new entry in the root changes its time: the memo is not used.
  write_file(root / "b.py", "def third():\n");
  EXPECT_EQ(build_repo_map(root).size(), 2u);
}

// Each text breaks one rule of the format while the signature still matches, so only the failed
// parse can cause the rebuild.
TEST(RepoMap, MalformedCacheIsRebuilt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"S line first", "S\tf\t1\t1\tfirst\tdef first():\n"},
      {"empty line", "F\ta.py\t4.1\n\nS\tf\t1\t1\tfirst\tdef first():\n"},
      {"unknown kind", "F\ta.py\t4.1\nS\tx\t1\t1\tfirst\tdef first():\n"},
      {"missing field", "F\ta.py\t4.1\nS\tf\t1\t1\tfirst\n"},
      {"bad line number", "F\ta.py\t4.1\nS\tf\t1\t-1\tfirst\tdef first():\n"},
      {"bad score", "F\ta.py\tfour\n"},
  };
  for (const auto& [label, text] : cases) {
    TempDir dir;
    write_file(dir.path() / "a.py", "def first():\n");
    const auto built = build_repo_map(dir.path(), {.use_memo = false});
    const std::string good = read_file(dir.path() / kCache / "symbols.json");
    write_file(dir.path() / kCache / "symbols.json", text);
    EXPECT_EQ(build_repo_map(dir.path(), {.use_memo = false}), built) << label;
    // The rebuild must also replace the malformed file, restoring the text first written.
    EXPECT_EQ(read_file(dir.path() / kCache / "symbols.json"), good) << label;
  }
}

TEST(RepoMap, FieldsEscapeAndParseBack) {
  // Backslash, tab and line feed are escaped because they would break fields or lines; the
  // carriage return passes through. In reverse, an unknown escape such as "\q" loses its
  // backslash, and a lone backslash at the end stays.
  EXPECT_EQ(escape_field("a\\b\tc\nd\re"), "a\\\\b\\tc\\nd\re");
  EXPECT_EQ(unescape_field("a\\\\b\\tc\\nd\\qe\\"),
            "a\\b\tc\nd"
            "qe\\");
  // Values that lose precision easily: the largest 64-bit line number, and a score that needs 17
  // significant digits to read back as the same double.
  const std::vector<RepoMapFile> map{
      {"dir\twith tab/x.rs", {sym("f", "fn f() { \"\\\" }", 3, false, SymbolKind::Module)}, 10.3},
      {"y.go", {sym("Y", "type Y int", 18446744073709551615ull, true, SymbolKind::Type)}, 0.30000000000000004},
  };
  const std::string text = serialize_repo_map(map);
  EXPECT_TRUE(text.starts_with("F\tdir\\twith tab/x.rs\t10.3\nS\to\t0\t3\tf\tfn f() { \"\\\\\" }\n")) << text;
  EXPECT_EQ(parse_repo_map(text), map);
  // Carriage returns before line feeds, a "+" before numbers and extra fields are accepted.
  const auto lenient = parse_repo_map("F\tz.py\t+2\textra\r\nS\tf\t7\t+5\tz\tdef z():\tmore");
  ASSERT_TRUE(lenient.has_value());
  // The exported field was 7 and reads as false. "+5" and "+2" become 5 and 2, and the surplus
  // fields are dropped.
  EXPECT_EQ(*lenient, (std::vector<RepoMapFile>{{"z.py", {sym("z", "def z():", 5, false, SymbolKind::Function)}, 2}}));
}

TEST(RepoMap, WalkRules) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::path deep = root;
  // Writes one file at each of 13 levels; the expected list below stops at d12, so the file in d13
  // lies beyond the depth limit.
  for (int i = 1; i <= 13; ++i) {
    deep /= "d" + std::to_string(i);
    write_file(deep / "f.py", "");
  }
  // Names of skipped directories are matched by exact case, so this one is walked, while the
  // extension ".SWIFT" below is accepted in capitals.
  write_file(root / "Node_Modules" / "kept.ts", "");
  write_file(root / "Build" / "kept.SWIFT", "");
  write_file(root / "output" / "skipped.ts", "");
  write_file(root / "x.txt", "");
  std::vector<fs::path> files;
  collect_source_files(root, files, 0);
  std::vector<std::string> relative;
  for (const auto& f : files) relative.push_back(relative_slash_path(f, root));
  std::sort(relative.begin(), relative.end());
  std::vector<std::string> expected{"Build/kept.SWIFT", "Node_Modules/kept.ts"};
  std::string nested;
  for (int i = 1; i <= 12; ++i) {
    nested += "d" + std::to_string(i) + "/";
    expected.push_back(nested + "f.py");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(relative, expected);
  // A path outside the root stays absolute, and its backslashes still become slashes.
  EXPECT_EQ(relative_slash_path("/elsewhere/a\\b.rs", root), "/elsewhere/a/b.rs");
}

TEST(RepoMap, WalkStopsAtFourThousandFilesInNameOrder) {
  TempDir dir;
  for (int i = 0; i < 4003; ++i) write_file(dir.path() / fmt_name(i), "");
  std::vector<fs::path> files;
  collect_source_files(dir.path(), files, 0);
  ASSERT_EQ(files.size(), 4000u);
  // Numbering starts at 0, so the 4000th name is f3999. The result is not sorted here: the walk
  // itself must deliver name order.
  EXPECT_EQ(files.back().filename(), "f3999.py");
}

TEST(RepoMap, TimeBeforeTheEpochSignsAsZero) {
  TempDir dir;
  write_file(dir.path() / "old.rs", "fn a() {}\n");
  set_mtime(dir.path() / "old.rs", -86400, 5);
  // Each entry is path, time and size: 86400 seconds before the epoch is clamped to 0, and the
  // text is 10 bytes long. A file that cannot be found, as below, adds no entry and leaves the
  // header alone.
  EXPECT_EQ(source_signature({dir.path() / "old.rs"}, dir.path()), "schema=v1\nold.rs\t0\t10");
  EXPECT_EQ(source_signature({dir.path() / "gone.rs"}, dir.path()), "schema=v1\n");
}

}  // namespace
}  // namespace tolvar::knowledge
