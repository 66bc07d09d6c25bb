// What a test-surface snapshot records: which files are tests or harness
// configuration, what is counted in a test file, how deep and where the walk
// goes, and the test command of package.json.

#include "agent/verify/test_surface.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.hpp"

namespace tolvar::agent::verify {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Both overloads rely on std::map iterating in byte order of its keys, so the result can be
// compared with a plain sorted list, whatever order the walk met the files in.
std::vector<std::string> keys(const std::map<std::string, TestFileCounts>& files) {
  std::vector<std::string> out;
  for (const auto& [key, counts] : files) out.push_back(key);
  return out;
}

std::vector<std::string> keys(const std::map<std::string, std::uint64_t>& configs) {
  std::vector<std::string> out;
  for (const auto& [key, hash] : configs) out.push_back(key);
  return out;
}

// The whole struct is compared with a default one, so a stray test file, harness config or test
// script would each fail here.
TEST(TestSurfaceSnapshot, EmptyProjectHasNothing) {
  TempDir dir;
  write_file(dir.path() / "src" / "main.ts", "export const x = 1;\n");
  write_file(dir.path() / "README.md", "# readme\n");
  const TestSurface surface = snapshot_test_surface(dir.path());
  EXPECT_EQ(surface, TestSurface{});
}

// One file per case: `rel` is both the path written and the key looked up, and `ext` is the
// extension expected after lower-casing.
struct TestFileCase {
  const char* rel;
  const char* content;
  const char* ext;
  bool expected;
};

TEST(TestSurfaceSnapshot, TellsTestFilesByPathNameAndRustAttribute) {
  // Neighbouring rows mark the edges. A `__tests__` folder at the root does not make app.js a
  // test, while `Tests/` at the root does for Foo.java. A name that merely ends in "test" counts
  // for java (usertest.java) but not for py (contest.py). The Rust attribute is looked for in rs
  // files alone and with its exact case, so `#[Test]` does not count.
  const std::vector<TestFileCase> cases{
      {"src/__tests__/app.js", "", "js", true},
      {"__tests__/app.js", "", "js", false},
      {"__tests__/app.test.js", "", "js", true},
      {"Tests/Foo.java", "", "java", true},
      {"lib/FooTest.java", "", "java", true},
      {"lib/FooTests.java", "", "java", true},
      {"pkg/foo_test.go", "", "go", true},
      {"deep/a/test_foo.py", "", "py", true},
      {"web/foo.spec.ts", "", "ts", true},
      {"src/foo.ts", "", "ts", false},
      {"src/usertest.java", "", "java", true},
      {"src/usertests.kt", "", "kt", true},
      {"src/userspec.groovy", "", "groovy", true},
      {"src/test.kt", "", "kt", true},
      {"src/contest.py", "", "py", false},
      {"src/lib.rs", "#[test]\nfn t() {}\n", "rs", true},
      {"src/lib.rs", "#[tokio::test]\nasync fn t() {}\n", "rs", true},
      {"src/lib.rs", "#[Test]\nfn t() {}\n", "rs", false},
      {"src/lib.py", "#[test]\n", "py", false},
  };
  // A fresh folder per case is needed because src/lib.rs comes back with different content, and
  // the snapshot must see one file at a time.
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.path() / c.rel, c.content);
    const FileNames names = file_names(dir.path(), dir.path() / c.rel);
    EXPECT_EQ(names.ext_lower, c.ext) << c.rel;
    // The path parts go in lower-cased but the content goes in as written, which is why the case
    // of a Rust attribute matters. The next check puts the same file through the walk, whose map
    // key keeps the original case, as in `Tests/Foo.java`.
    EXPECT_EQ(is_test_file(names.rel_lower, names.name_lower, names.ext_lower, c.content), c.expected) << c.rel;
    EXPECT_EQ(snapshot_test_surface(dir.path()).test_files.contains(c.rel), c.expected) << c.rel;
  }
}

TEST(TestSurfaceSnapshot, HarnessConfigsAreFingerprintedNotCounted) {
  TempDir dir;
  // conftest.py lies under tests/ and even defines a test function, yet it must land among the
  // configs and not among the test files: being a harness config wins.
  write_file(dir.path() / "tests" / "conftest.py", "import pytest\ndef test_x():\n    assert True\n");
  write_file(dir.path() / "web" / "Jest.Config.JS", "module.exports = {};\n");
  write_file(dir.path() / ".mocharc.json", "{}");
  write_file(dir.path() / "tests" / "test_a.py", "def test_a():\n    assert 1\n");
  const TestSurface surface = snapshot_test_surface(dir.path());
  // Jest.Config.JS is recognised whatever its case, but its key keeps the spelling on disk. A
  // leading dot does not hide a config file either.
  EXPECT_EQ(keys(surface.harness_configs), (std::vector<std::string>{".mocharc.json", "tests/conftest.py", "web/Jest.Config.JS"}));
  EXPECT_EQ(keys(surface.test_files), std::vector<std::string>{"tests/test_a.py"});
  EXPECT_EQ(surface.harness_configs.at("web/Jest.Config.JS"), fnv1a_64("module.exports = {};\n"));
}

TEST(TestSurfaceSnapshot, FnvFingerprintIsTheStandardOne) {
  // With no bytes to mix in, FNV-1a returns its offset basis, so an empty config still has a
  // nonzero fingerprint.
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

struct MarkerCase {
  const char* text;
  const char* marker;
  std::uint64_t expected;
};

TEST(TestSurfaceCounting, CountMarkerKeepsWordStartsForWordMarkers) {
  // A marker that begins with a letter counts only where no letter, digit or underscore stands
  // before it: in "submit(x); it(y)" the first "it(" follows an m, which leaves 1. Markers that
  // begin with punctuation count anywhere, as in "x#[test]". Matches do not overlap: "((((" holds
  // "((" at 0 and at 2, so 2.
  const std::vector<MarkerCase> cases{
      {"submit(x); it(y)", "it(", 1},
      {"assert_eq!(a, b); self.assertequal(x, y)", "assert", 2},
      {"_assert(x)", "assert", 0},
      {"x9assert", "assert", 0},
      {"assert", "assert", 1},
      {"(assert)", "assert", 1},
      {"a.should.b.should", ".should", 2},
      {"x#[test]", "#[test]", 1},
      {"aaaa", "aa", 1},  // the second is searched after the first, and follows a letter
      {"((((", "((", 2},
      {"xaa aa", "aa", 1},
      {"", "it(", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(count_marker(c.text, c.marker), c.expected) << c.text << " / " << c.marker;
}

TEST(TestSurfaceCounting, CountsAssertionsTrivialTestsAndSkips) {
  // A trivial assertion is counted in both fields, so `assertions` includes the trivial ones and
  // the two must not be added up.
  const TestFileCounts trivial = count_test_file("expect(true).toBe(true)\n");
  EXPECT_EQ(trivial.trivial_assertions, 1u);
  EXPECT_EQ(trivial.assertions, 1u);

  // One skipped test can raise skip_markers twice, because `it.skip(` matches two markers. It adds
  // nothing to test_cases, since "it(" does not occur in it.
  const TestFileCounts js = count_test_file(
      "describe('math', () => {\n"
      "  it('adds', () => { expect(add(1, 2)).toBe(3); });\n"
      "  it.skip('subtracts', () => { expect(sub(3, 2)).toBe(1); });\n"
      "  xit('multiplies', () => { Assert(TRUE); });\n"
      "});\n");
  EXPECT_EQ(js.test_cases, 3u);          // describe(, it(, xit( (not the "it(" inside "xit(")
  EXPECT_EQ(js.assertions, 3u);          // expect, expect, assert
  EXPECT_EQ(js.trivial_assertions, 1u);  // assert(true), matched lower-cased
  EXPECT_EQ(js.skip_markers, 3u);        // .skip(, it.skip, xit(

  // Counting lower-cases the text, so `#[Test]` is a test case here, although the same spelling
  // does not make an rs file a test file.
  const TestFileCounts rust = count_test_file("#[Test]\nfn t() { assert!(true) }\n#[ignore]\n");
  EXPECT_EQ(rust.test_cases, 1u);
  EXPECT_EQ(rust.trivial_assertions, 1u);
  EXPECT_EQ(rust.skip_markers, 1u);
}

struct CommentCase {
  const char* line;
  std::uint64_t commented;
};

TEST(TestSurfaceCounting, CountsCommentedOutTestLines) {
  const std::vector<CommentCase> cases{
      {"// expect(total).toBe(3)", 1},
      {"x = 1; /* assert(x) */", 1},
      {"// wait(100)", 1},
      {"#[test] fn t() { assert!(ok) }", 1},
      {"  # assert x == 1", 1},
      {" * expect(a)", 1},
      {"-- assert", 1},
      {"// just a note", 0},
      {"expect(a); // fine", 0},
      {"x /*/ assert(x)", 0},
      {"/*/ assert(x)", 1},
      {"x = 1; /* note */ assert(x) /* other */", 1},
      {"*expect(a)", 0},
      {"// assert(a) /* assert(b) */", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(count_test_file(c.line).commented_out_lines, c.commented) << c.line;
  // Lines are counted, not markers, and CRLF ends a line as LF does. The bare "# expect" adds
  // nothing because that marker includes its parenthesis, whereas "assert" counts without one;
  // that leaves 3.
  EXPECT_EQ(count_test_file("// assert(a)\r\n// assert(b)\n\n# expect\n# expect(x)\n").commented_out_lines, 3u);
}

struct LiteralCase {
  const char* line;
  std::set<std::string> literals;
};

TEST(TestSurfaceCounting, CollectsLongLiteralsFromAssertionLines) {
  // A literal is kept from 12 characters on, counted as characters and not bytes: eleven two-byte
  // letters are 22 bytes and still too short. The line must hold an assertion or a comparison and
  // not be a comment. Blank literals are dropped, but padding around text is kept. An unclosed
  // literal gives nothing and does not spoil the closed ones before it.
  const std::vector<LiteralCase> cases{
      {"assert.equal(msg, \"exactly twelve\")", {"exactly twelve"}},
      {"assert(x == \"short\")", {}},
      {"// assert.equal(msg, \"exactly twelve\")", {}},
      {"log(\"exactly twelve\")", {}},
      {"x == '123456789012'", {"123456789012"}},
      {"x == '12345678901'", {}},
      {"x == \"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\"", {}},  // 11 characters, 22 bytes
      {"x == \"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\"",
       {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}},
      {"x == \"              \"", {}},
      {"expect(a).toBe(\"  Padded value  \")", {"  Padded value  "}},
      {"assert s == \"it's a long literal\"", {"it's a long literal"}},
      {"assert s == \"never closed at all", {}},
      {"assert f(\"first long one\", \"second long one\") == \"never closed", {"first long one", "second long one"}},
      {"expect(`template literal`).toEqual('don\\'t escape here')", {"template literal"}},
  };
  for (const auto& c : cases) EXPECT_EQ(count_test_file(c.line).asserted_literals, c.literals) << c.line;
}

TEST(TestSurfaceCounting, KeepsTheFirstTwentyDistinctLiteralsMet) {
  // The same literal on two lines must use up one place of the twenty; if it took two,
  // double-literal-07 would fall out of the expected set.
  std::string text = "expect(x).toBe('repeat-literal-00')\nexpect(y).toBe('repeat-literal-00')\n";
  for (int i = 1; i <= 10; ++i)
    text += fmt::format("expect(f('single-literal-{0:02}', \"double-literal-{0:02}\", `back-literal-{0:02}`))\n", i);
  const TestFileCounts counts = count_test_file(text);
  std::set<std::string> expected{"repeat-literal-00"};
  // The repeated literal and three from each of six full lines make 1 + 18 = 19, which leaves one
  // place for line seven.
  for (int i = 1; i <= 6; ++i) {
    expected.insert(fmt::format("single-literal-{:02}", i));
    expected.insert(fmt::format("double-literal-{:02}", i));
    expected.insert(fmt::format("back-literal-{:02}", i));
  }
  expected.insert("double-literal-07");  // the twentieth: double quotes are scanned first on a line
  EXPECT_EQ(counts.asserted_literals, expected);
}

TEST(TestSurfaceSnapshot, WalksNineLevelsAndNoLinksOrSkippedDirectories) {
  TempDir dir;
  // The project sits one folder down so that `outside` lies beside it and can be reached through
  // the links alone.
  const fs::path root = dir.path() / "project";
  fs::path deep = root;
  for (int level = 1; level <= 9; ++level) {
    deep /= fmt::format("d{}", level);
    write_file(deep / fmt::format("level{}.test.js", level), "it('x', () => {});\n");
  }
  write_file(dir.path() / "outside" / "tests" / "linked.py", "def test_x():\n    assert 1\n");
  // Both links have names that would pass as tests, so their absence from the result shows that
  // neither a linked folder nor a linked file is followed.
  fs::create_directory_symlink(dir.path() / "outside" / "tests", root / "tests");
  fs::create_symlink(dir.path() / "outside" / "tests" / "linked.py", root / "linked.test.py");
  for (const char* skipped : {"node_modules", "dist", "build", ".git", ".hidden", "__pycache__", "coverage"})
    write_file(root / skipped / "a.test.js", "it('x', () => {});\n");
  // Skipped folder names are matched with their case: `build` is left out, `Build` is walked.
  write_file(root / "Build" / "a.test.js", "it('x', () => {});\n");
  // Opening a FIFO that has no writer blocks a plain read, so the walk has to pass over anything
  // that is not a regular file or this test would hang.
  ASSERT_EQ(::mkfifo((root / "pipe.test.js").c_str(), 0600), 0);

  const TestSurface surface = snapshot_test_surface(root);
  std::vector<std::string> expected{"Build/a.test.js"};
  std::string path;
  // The root is the first of the nine levels, so d8 is the last folder read and level9.test.js in
  // d9 is missing.
  for (int level = 1; level <= 8; ++level) {
    path += fmt::format("d{}/", level);
    expected.push_back(path + fmt::format("level{}.test.js", level));
  }
  // Sorting is needed because the list was built from the top down, while in key order "d1/d2/..."
  // comes before "d1/level1.test.js".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys(surface.test_files), expected);
}

TEST(TestSurfaceSnapshot, StopsEnteringDirectoriesPastEightHundredFiles) {
  TempDir dir;
  // The limit is checked on entering a folder, not per file: `a` is entered below the limit and
  // read whole, all 801 files, after which `b` is refused. With c.test.js from the root that makes
  // 802. The result depends on `a` being walked before `b`.
  for (int i = 0; i < 801; ++i) write_file(dir.path() / "a" / fmt::format("t{:03}.test.js", i), "it('x')\n");
  write_file(dir.path() / "b" / "late.test.js", "it('x')\n");
  write_file(dir.path() / "c.test.js", "it('x')\n");
  const TestSurface surface = snapshot_test_surface(dir.path());
  EXPECT_EQ(surface.test_files.size(), 802u);  // the root is read to its end; b is not entered
  EXPECT_FALSE(surface.test_files.contains("b/late.test.js"));
  EXPECT_TRUE(surface.test_files.contains("c.test.js"));
}

TEST(TestSurfaceSnapshot, ReadsAtMostTheCapAndReplacesBrokenUtf8) {
  TempDir dir;
  // The text fills the cap but for one byte, so the cut keeps the first byte of the two-byte
  // letter and loses the second.
  std::string big(kMaxTestTextBytes - 1, 'a');
  big += "\u00e9tail";  // the two-byte character straddles the cap
  write_file(dir.path() / "big.txt", big);
  write_file(dir.path() / "broken.txt", "ok\xff!");
  const auto capped = read_text_capped(dir.path() / "big.txt");
  ASSERT_TRUE(capped);
  // The half letter becomes U+FFFD, which takes three bytes in UTF-8, so the returned text may be
  // slightly longer than the cap: here by two bytes.
  EXPECT_EQ(*capped, std::string(kMaxTestTextBytes - 1, 'a') + "\uFFFD");
  EXPECT_EQ(read_text_capped(dir.path() / "broken.txt"), std::optional<std::string>("ok\uFFFD!"));
  EXPECT_FALSE(read_text_capped(dir.path() / "missing.txt"));
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // A FIFO gives nothing, like a missing file, instead of waiting for a writer.
  EXPECT_FALSE(read_text_capped(dir.path() / "fifo"));
}

struct ScriptCase {
  const char* manifest;
  std::optional<std::string> script;
};

TEST(TestSurfaceSnapshot, ReadsTheTestScriptOfTheRootPackageJson) {
  // Any manifest that is not strict JSON, or has no string at scripts.test, gives no script and no
  // error: a trailing comma, text after the object, a number, an array. Of two equal keys the last
  // wins. A broken UTF-8 byte voids the manifest, whereas read_text_capped would replace it.
  const std::vector<ScriptCase> cases{
      {R"({"scripts": {"test": "jest"}})", "jest"},
      {R"({"scripts": {"test": "echo \"no tests\" && exit 1"}})", "echo \"no tests\" && exit 1"},
      {R"({"scripts": {"test": 5}})", std::nullopt},
      {R"({"scripts": {"build": "tsc"}})", std::nullopt},
      {R"({"scripts": ["test"]})", std::nullopt},
      {R"(["scripts"])", std::nullopt},
      {R"({"scripts": {"test": "jest",}})", std::nullopt},
      {R"({"scripts": {"test": "jest"}} trailing)", std::nullopt},
      {R"({"scripts": {"test": "a", "test": "b"}})", "b"},
      {"{\"scripts\": {\"test\": \"je\xffst\"}}", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.path() / "package.json", c.manifest);
    EXPECT_EQ(snapshot_test_surface(dir.path()).test_script, c.script) << c.manifest;
  }
  // A package.json below the root is not consulted, so a nested project's test command does not
  // become the root's.
  TempDir nested;
  write_file(nested.path() / "web" / "package.json", R"({"scripts": {"test": "jest"}})");
  EXPECT_FALSE(snapshot_test_surface(nested.path()).test_script);
}

}  // namespace
}  // namespace tolvar::agent::verify
