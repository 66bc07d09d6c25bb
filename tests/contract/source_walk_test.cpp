/*
 * Builds small directory trees in scratch folders and checks which source files the backend and
 * frontend walks list, in which order, and which of those can be read as text. A walk appends
 * paths to a vector supplied by its caller, and the helpers turn these into names relative to the
 * root so that exact lists can be compared. The remaining tests cover the steps around a walk:
 * finding an extension, choosing a source kind, reading a file and naming it for output.
 */
#include "contract/source_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace tolvar::contract {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// The walk's result as names relative to `root`, in walk order.
std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> names;
  for (const fs::path& path : paths) names.push_back(relative_source_path(path, root));
  return names;
}

// Starts with an empty vector and depth 0, because both count against a limit: entries already in
// the vector use up the file cap, and the depth argument is where the level count begins.
std::vector<std::string> backend_walk(const fs::path& root) {
  std::vector<fs::path> out;
  collect_backend_files(root, out, 0);
  return relative(out, root);
}

std::vector<std::string> frontend_walk(const fs::path& root) {
  std::vector<fs::path> out;
  collect_frontend_files(root, out, 0);
  return relative(out, root);
}

TEST(FileExtension, TextAfterTheLastDotUnlessTheOnlyDotLeads) {
  struct Case {
    std::string name;
    std::optional<std::string> extension;
  };
  // A dot at the very start does not begin an extension, so ".js" has none while ".eslintrc.js"
  // has "js". "trailing." has an extension that is present but empty, and letter case is kept as
  // written.
  const std::vector<Case> cases = {
      {"app.ts", "ts"},          {"app.test.tsx", "tsx"}, {".eslintrc.js", "js"}, {".js", std::nullopt},
      {"Makefile", std::nullopt}, {"..", std::nullopt},   {".", std::nullopt},   {"trailing.", ""},
      {"App.TSX", "TSX"},
  };
  for (const Case& c : cases) {
    const auto extension = file_extension(c.name);
    // Rebuilding the result as an optional string keeps "no extension" distinct from an empty one,
    // which a plain string could not do.
    EXPECT_EQ(extension ? std::optional<std::string>(*extension) : std::nullopt, c.extension) << c.name;
  }
}

TEST(SourceKind, ExtensionsSelectTheirKind) {
  struct Case {
    std::string extension;
    std::optional<SourceKind> kind;
  };
  // Matching is exact and in lower case, so "TS" has no kind. "vue" has none either, although the
  // frontend walk does list .vue files: being listed does not imply having a kind.
  const std::vector<Case> cases = {
      {"js", SourceKind::Script},  {"ts", SourceKind::Script}, {"mjs", SourceKind::Script},
      {"cjs", SourceKind::Script}, {"jsx", SourceKind::Script}, {"tsx", SourceKind::Script},
      {"py", SourceKind::Python},  {"rs", SourceKind::Rust},   {"go", SourceKind::Go},
      {"java", SourceKind::Jvm},   {"kt", SourceKind::Jvm},    {"vue", std::nullopt},
      {"TS", std::nullopt},        {"", std::nullopt},         {"kts", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(source_kind_for_extension(c.extension), c.kind) << c.extension;
}

TEST(SourceWalk, EachMemberListsItsOwnExtensions) {
  TempDir tmp;
  // The leading letters make the expected order easy to read. The JavaScript and TypeScript
  // extensions belong to both walks, server languages only to the backend one, and component
  // formats and HTML only to the frontend one. "o.TSX" and ".js" appear in neither, in line with
  // the extension rules above.
  for (const char* name : {"a.java", "b.mjs", "c.cjs", "d.tsx", "e.jsx", "f.js", "g.ts", "h.py", "i.rs", "j.go",
                           "k.kt", "l.vue", "m.astro", "n.svelte", "o.TSX", "p.md", "q.json", ".js", ".eslintrc.js",
                           "r.html"}) {
    write_file(tmp.path() / name, "x");
  }
  EXPECT_EQ(backend_walk(tmp.path()), (std::vector<std::string>{".eslintrc.js", "a.java", "b.mjs", "c.cjs", "d.tsx",
                                                                 "e.jsx", "f.js", "g.ts", "h.py", "i.rs", "j.go",
                                                                 "k.kt"}));
  EXPECT_EQ(frontend_walk(tmp.path()), (std::vector<std::string>{".eslintrc.js", "b.mjs", "c.cjs", "d.tsx", "e.jsx",
                                                                  "f.js", "g.ts", "l.vue", "m.astro", "n.svelte",
                                                                  "r.html"}));
}

TEST(SourceWalk, SkippedAndHiddenDirectoriesAreNeverEntered) {
  TempDir tmp;
  // Looping over the constant itself means a directory added to it is covered here without
  // touching the test.
  for (std::string_view skipped : SKIPPED_SOURCE_DIRS) write_file(tmp.path() / skipped / "inside.ts", "x");
  write_file(tmp.path() / ".github" / "workflows" / "ci.js", "x");
  write_file(tmp.path() / "Build" / "kept.ts", "x");  // names are compared case-sensitively
  // The skip rule holds at any depth, not just directly under the root, so this file must be
  // missing while its neighbour src/main.ts is listed.
  write_file(tmp.path() / "src" / "node_modules" / "deep.ts", "x");
  write_file(tmp.path() / "src" / "main.ts", "x");
  EXPECT_EQ(backend_walk(tmp.path()), (std::vector<std::string>{"Build/kept.ts", "src/main.ts"}));
  EXPECT_EQ(frontend_walk(tmp.path()), (std::vector<std::string>{"Build/kept.ts", "src/main.ts"}));
}

TEST(SourceWalk, EntriesComeInByteOrderDepthFirst) {
  TempDir tmp;
  // Names compare as raw bytes: "B" (0x42), "_" (0x5f), "a" (0x61), and the two-byte letter
  // starting with 0xc3 after "z". A directory takes its place among its siblings by its own name,
  // and all its contents come before the next one, so both files under "b" precede "c.ts".
  for (const char* name : {"zeta.ts", "b/inner.ts", "B.ts", "a.ts", "b/a/deep.ts", "c.ts", "\xc3\xa9.ts", "_u.ts"}) {
    write_file(tmp.path() / name, "x");
  }
  EXPECT_EQ(frontend_walk(tmp.path()), (std::vector<std::string>{"B.ts", "_u.ts", "a.ts", "b/a/deep.ts",
                                                                  "b/inner.ts", "c.ts", "zeta.ts", "\xc3\xa9.ts"}));
}

TEST(SourceWalk, ListsLevelSixteenButNotSeventeen) {
  TempDir tmp;
  fs::path dir = tmp.path();
  write_file(dir / "level0.ts", "x");
  for (int level = 1; level <= 17; ++level) {
    dir /= "d";
    write_file(dir / ("level" + std::to_string(level) + ".ts"), "x");
  }
  const auto listed = frontend_walk(tmp.path());
  const auto has = [&](std::string_view file) {
    return std::any_of(listed.begin(), listed.end(), [&](const std::string& n) { return n.ends_with(file); });
  };
  // Files exist at levels 0 to 17, which is 18 in all. Levels 0 to 16 are listed, hence 17.
  EXPECT_EQ(listed.size(), 17u);
  EXPECT_TRUE(has("/level16.ts"));
  EXPECT_FALSE(has("/level17.ts"));
}

TEST(SourceWalk, StopsAtExactlyTheFileCapKeepingTheFirstInByteOrder) {
  TempDir tmp;
  for (int i = 0; i < 810; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.js", i);
    // Even numbers go to "a" and odd ones to "b", 405 files each, so the cap is reached inside the
    // second directory.
    write_file(tmp.path() / (i % 2 == 0 ? "a" : "b") / name, "x");
  }
  const auto listed = backend_walk(tmp.path());
  ASSERT_EQ(listed.size(), MAX_SOURCE_FILES);
  EXPECT_EQ(listed.front(), "a/0000.js");
  EXPECT_EQ(listed[404], "a/0808.js");
  EXPECT_EQ(listed[405], "b/0001.js");
  // All 405 files of "a" fill indexes 0 to 404, leaving 395 places for "b". Its odd numbers start
  // at 1, so the 395th is 2 * 395 - 1 = 789.
  EXPECT_EQ(listed.back(), "b/0789.js");

  // A caller that already holds the cap gets nothing more.
  std::vector<fs::path> full(MAX_SOURCE_FILES, tmp.path() / "placeholder");
  // The cap applies to the vector's total size, not to what one call adds, so walks that share a
  // vector also share the limit.
  collect_frontend_files(tmp.path(), full, 0);
  EXPECT_EQ(full.size(), MAX_SOURCE_FILES);
}

TEST(SourceWalk, SymbolicLinksAreNeverFollowedOrListed) {
  TempDir tmp;
  const fs::path root = tmp.path() / "repo";
  // The target lies beside the root, not under it, so following either link would bring in a file
  // from outside the tree. `alias.ts` points inside the root, where following it would list the
  // same file twice.
  write_file(tmp.path() / "outside" / "secret.ts", "x");
  write_file(root / "real.ts", "x");
  fs::create_directory_symlink(tmp.path() / "outside", root / "linked_dir");
  fs::create_symlink(tmp.path() / "outside" / "secret.ts", root / "linked.ts");
  fs::create_symlink(root / "real.ts", root / "alias.ts");
  EXPECT_EQ(frontend_walk(root), (std::vector<std::string>{"real.ts"}));
}

TEST(SourceWalk, DirectoryWithNonUtf8NameIsEnteredAndFilesKeepAReadableName) {
  TempDir tmp;
  write_file(tmp.path() / "\xff" / "page.ts", "x");
  write_file(tmp.path() / "n\xfe.js", "x");
  // The bytes 0xff and 0xfe cannot occur in UTF-8, and each is replaced by U+FFFD, written here as
  // its three bytes. Such a name is for display only: it no longer matches the one on disk, so a
  // file has to be opened through its path.
  EXPECT_EQ(frontend_walk(tmp.path()), (std::vector<std::string>{"n\xef\xbf\xbd.js", "\xef\xbf\xbd/page.ts"}));
}

TEST(SourceWalk, MissingOrUnlistableRootGivesNothing) {
  TempDir tmp;
  EXPECT_TRUE(frontend_walk(tmp.path() / "missing").empty());
  // The name has a listed extension, yet a root that is a file does not list itself. It gives an
  // empty result, as a missing root does, and no exception.
  write_file(tmp.path() / "file.ts", "x");
  EXPECT_TRUE(frontend_walk(tmp.path() / "file.ts").empty());
  EXPECT_TRUE(frontend_walk(tmp.path() / "empty_dir").empty());
}

TEST(ReadSourceFile, ReadsUpToTheLimitAndRefusesWhatCannotBeText) {
  TempDir tmp;
  // The limit is inclusive: exactly this many bytes are read, and one more makes the whole file
  // refused rather than cut short.
  const std::string at_limit(MAX_SOURCE_FILE_BYTES, 'a');
  write_file(tmp.path() / "at_limit.ts", at_limit);
  write_file(tmp.path() / "over_limit.ts", at_limit + "a");
  // Here 0xe9 would open a three-byte UTF-8 sequence, but a space follows, so the text is invalid
  // and the file is refused as a whole.
  write_file(tmp.path() / "latin1.ts", "const caf\xe9 = 1;\n");
  write_file(tmp.path() / "utf8.ts", "const caf\xc3\xa9 = '\xe2\x9c\x93';\n");
  write_file(tmp.path() / "empty.ts", "");
  fs::create_directory(tmp.path() / "dir.ts");

  const auto read = read_source_file(tmp.path() / "at_limit.ts");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), MAX_SOURCE_FILE_BYTES);
  EXPECT_FALSE(read_source_file(tmp.path() / "over_limit.ts"));
  EXPECT_FALSE(read_source_file(tmp.path() / "latin1.ts"));
  EXPECT_EQ(read_source_file(tmp.path() / "utf8.ts"), "const caf\xc3\xa9 = '\xe2\x9c\x93';\n");
  // An empty file is a successful read of an empty string, so callers must test the optional and
  // not the length to detect failure.
  EXPECT_EQ(read_source_file(tmp.path() / "empty.ts"), "");
  EXPECT_FALSE(read_source_file(tmp.path() / "missing.ts"));
  EXPECT_FALSE(read_source_file(tmp.path() / "dir.ts"));
}

TEST(ReadSourceFile, AFifoNamedLikeASourceFileNeitherBlocksNorStopsTheWalk) {
  // Opening a FIFO for reading normally waits until a writer appears, and none does here. The
  // watchdog has to exist before the walk so that such a wait cannot hang the whole run.
  const test_support::Watchdog watchdog;
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp.path() / "pipe.ts").c_str(), 0600), 0);
  write_file(tmp.path() / "real.ts", "x");
  std::vector<fs::path> files;
  collect_frontend_files(tmp.path(), files, 0);
  std::vector<std::string> read;
  for (const fs::path& file : files) {
    // Either step may reject the pipe, the walk by not listing it or the read by refusing it; only
    // the combined outcome is checked. "pipe.ts" sorts before "real.ts", so a listed pipe would be
    // tried first and must not end the loop.
    if (read_source_file(file)) read.push_back(relative_source_path(file, tmp.path()));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"real.ts"}));
}

TEST(RelativeSourcePath, NamesAFileByItsPathUnderTheRoot) {
  struct Case {
    fs::path path;
    fs::path root;
    std::string name;
  };
  // A path outside the root comes back whole instead of failing, and the root itself gives an
  // empty name. A trailing slash on the root changes nothing. Backslashes become forward slashes,
  // and invalid bytes are replaced as in the walk test above.
  const std::vector<Case> cases = {
      {"/p/src/app.ts", "/p", "src/app.ts"},
      {"/p/src/app.ts", "/p/", "src/app.ts"},
      {"/p/app.ts", "/p", "app.ts"},
      {"/pq/app.ts", "/p", "/pq/app.ts"},  // a name prefix is no path prefix
      {"/elsewhere/app.ts", "/p", "/elsewhere/app.ts"},
      {"relative/x.js", "relative", "x.js"},
      {"/p/win\\style.ts", "/p", "win/style.ts"},
      {"/p/bad\xff.ts", "/p", "bad\xef\xbf\xbd.ts"},
      {"/p", "/p", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_source_path(c.path, c.root), c.name) << c.path << " under " << c.root;
}

}  // namespace
}  // namespace tolvar::contract
