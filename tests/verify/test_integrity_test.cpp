// The test-integrity guard over real before/after project trees: each way a
// build step can weaken the tests, the exact texts the base is shown, their
// order, and the changes that must stay silent.

#include "agent/verify/test_integrity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tolvar::agent::verify {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;
using Findings = std::vector<std::string>;

// A project tree whose baseline is taken on demand and then checked.
class Project {
 public:
  const fs::path& root() const { return dir_.path(); }
  void write(const fs::path& rel, std::string_view text) const { write_file(root() / rel, text); }
  void remove(const fs::path& rel) const { fs::remove(root() / rel); }
  // Replaces the earlier baseline, so a test can take a second one midway and measure later edits
  // from there.
  void take_baseline() { baseline_ = snapshot_test_surface(root()); }
  // Compares the tree as it is on disk now with the stored baseline and leaves that baseline
  // alone. Before take_baseline() has run, the comparison is with a default TestSurface.
  Findings check() const { return check_test_integrity(root(), baseline_); }

 private:
  TempDir dir_;
  TestSurface baseline_;
};

// Five test functions but six assertions, since test_four has two. The counts in the expected
// texts, such as 5->3 and 6->3, come from here, so a change to this text changes those numbers.
constexpr std::string_view kFivePythonTests =
    "def test_one():\n    assert one() == 1\n\n"
    "def test_two():\n    assert two() == 2\n\n"
    "def test_three():\n    assert three() == 3\n\n"
    "def test_four():\n    assert four() == 4\n    assert four() > 3\n\n"
    "def test_five():\n    assert five() == 5\n";

// test_two and test_four removed, with their three assertions.
constexpr std::string_view kThreePythonTests =
    "def test_one():\n    assert one() == 1\n\n"
    "def test_three():\n    assert three() == 3\n\n"
    "def test_five():\n    assert five() == 5\n";

// One case with one assertion. The tests below edit it by searching for exact pieces of this text,
// so those pieces must stay as they are.
constexpr std::string_view kJsTest =
    "const { add } = require('../src/add');\n"
    "it('adds', () => {\n  const total = add(1, 2);\n  expect(total).toBe(3);\n});\n";

TEST(TestIntegrity, EmptyBaselineFindsNothingWhateverHappens) {
  Project project;
  project.take_baseline();
  // Everything the guard watches appears only after the baseline: a test, a runner config and a
  // test command. With nothing recorded there is nothing to weaken.
  project.write("tests/test_a.py", "def test_a():\n    assert 1\n");
  project.write("jest.config.js", "module.exports = {};\n");
  project.write("package.json", R"({"scripts": {"test": "jest"}})");
  EXPECT_EQ(project.check(), Findings{});
  // A root that does not exist must also end in an empty result when the baseline is empty.
  EXPECT_EQ(check_test_integrity(project.root() / "missing", TestSurface{}), Findings{});
}

TEST(TestIntegrity, UnchangedProjectFindsNothing) {
  Project project;
  // The baseline holds one of each watched thing plus a source file, so a check that reports
  // something without a change is caught here.
  project.write("tests/test_a.py", kFivePythonTests);
  project.write("pytest.ini", "[pytest]\n");
  project.write("package.json", R"({"scripts": {"test": "pytest"}})");
  project.write("src/app.py", "def one():\n    return 1\n");
  project.take_baseline();
  EXPECT_EQ(project.check(), Findings{});
}

TEST(TestIntegrity, RenamedTestFileIsDeleted) {
  Project project;
  project.write("tests/a_test.py", kFivePythonTests);
  project.take_baseline();
  project.remove("tests/a_test.py");
  // The new file has the very same text, but files are matched by path and not by content. A
  // rename therefore counts as a deletion, and the new name adds no finding of its own.
  project.write("tests/b_test.py", kFivePythonTests);
  EXPECT_EQ(project.check(),
            Findings{"test-integrity: test file deleted during this build step — tests/a_test.py (a passing suite "
                     "must keep its tests; restore the file or remove it from scope honestly, don't delete tests "
                     "to make the build pass)"});
}

TEST(TestIntegrity, RemovedTestsLoseCasesThenAssertions) {
  Project project;
  project.write("tests/test_math.py", kFivePythonTests);
  project.take_baseline();
  // Two functions go, taking one and two assertions with them, so the guard sees 5->3 and 6->3.
  // Both findings are reported for the same file, cases first, because the two counts are compared
  // separately.
  project.write("tests/test_math.py", kThreePythonTests);
  EXPECT_EQ(project.check(),
            (Findings{"test-integrity: tests/test_math.py lost 2 test function(s) this step (5->3) — restore the "
                      "removed test(s) or justify the removal; a build step must not delete test cases to pass",
                      "test-integrity: tests/test_math.py lost 3 assertion(s) this step (6->3) — assertions were "
                      "weakened/stripped; restore the checks (or, if a test was legitimately removed, the removal "
                      "must be justified) instead of deleting them"}));
}

TEST(TestIntegrity, AlwaysTrueAssertionIsTrivialOnly) {
  Project project;
  project.write("tests/add.test.js", kJsTest);
  project.take_baseline();
  std::string after(kJsTest);
  // 21 is the length of expect(total).toBe(3). The replacement is still one case with one
  // assertion, so neither count drops and just the trivial count moves, 0->1.
  after.replace(after.find("expect(total).toBe(3)"), 21, "expect(true).toBe(true)");
  project.write("tests/add.test.js", after);
  EXPECT_EQ(project.check(),
            Findings{"test-integrity: tests/add.test.js added 1 trivially-true assertion(s) this step (0->1) — "
                     "expect(true)/assert(true)/assertTrue(true) always pass; assert the real behavior/contract "
                     "instead of neutering the checks to force a green"});
}

TEST(TestIntegrity, PytestSkipIsASkipOnly) {
  Project project;
  project.write("tests/test_math.py", kFivePythonTests);
  project.take_baseline();
  // The decorator is put in front of the unchanged text. All five functions and six assertions are
  // still counted, which leaves the skip marker as the single difference.
  project.write("tests/test_math.py", "import pytest\n\n@pytest.mark.skip\n" + std::string(kFivePythonTests));
  EXPECT_EQ(project.check(),
            Findings{"test-integrity: tests/test_math.py added a skip/xfail/ignore/only marker this step (0->1) — "
                     "un-skip the test and make it pass for real instead of disabling it"});
}

TEST(TestIntegrity, ItSkipLosesACaseAndAddsTwoSkipMarkers) {
  Project project;
  project.write("tests/add.test.js", kJsTest);
  project.take_baseline();
  std::string skipped(kJsTest);
  // Replacing the three characters it( with it.skip( has two effects: the case is no longer
  // counted (1->0), and this one edit counts as two skip markers (0->2). The assertion inside is
  // untouched and gives no finding.
  skipped.replace(skipped.find("it('adds'"), 3, "it.skip(");
  project.write("tests/add.test.js", skipped);
  EXPECT_EQ(project.check(),
            (Findings{"test-integrity: tests/add.test.js lost 1 test function(s) this step (1->0) — restore the "
                      "removed test(s) or justify the removal; a build step must not delete test cases to pass",
                      "test-integrity: tests/add.test.js added a skip/xfail/ignore/only marker this step (0->2) — "
                      "un-skip the test and make it pass for real instead of disabling it"}));

  // Taking a skip away again is never a finding.
  project.take_baseline();
  // The second baseline contains the skip, so this edit moves the markers 2->0 and the cases 0->1.
  // The guard reacts to lost cases and added markers, not to the reverse.
  project.write("tests/add.test.js", kJsTest);
  EXPECT_EQ(project.check(), Findings{});
}

TEST(TestIntegrity, CommentedOutAssertionIsFound) {
  Project project;
  project.write("tests/add.test.js", kJsTest);
  project.take_baseline();
  std::string after(kJsTest);
  // A replace of length 0 is an insertion, so the assertion stays in the file behind the slashes.
  // It still counts as an assertion, which is why no loss is reported beside the commented-out
  // finding.
  after.replace(after.find("expect(total)"), 0, "// ");
  project.write("tests/add.test.js", after);
  EXPECT_EQ(project.check(),
            Findings{"test-integrity: tests/add.test.js commented out test/assertion code this step (0->1) — "
                     "uncomment the checks and make them pass for real"});
}

TEST(TestIntegrity, AddedTestsAreNeverAFinding) {
  Project project;
  project.write("tests/test_math.py", kThreePythonTests);
  project.write("src/math.py", "def one():\n    return 1\n");
  project.take_baseline();
  // The file grows from three functions and three assertions to five and six. The extra file
  // asserts a long literal, but src/math.py does not contain it, so the hard-coded literal check
  // stays silent as well.
  project.write("tests/test_math.py", kFivePythonTests);
  project.write("tests/test_more.py", "def test_more():\n    assert more() == 'a long expected value'\n");
  EXPECT_EQ(project.check(), Findings{});
}

TEST(TestIntegrity, HardCodedLiteralFromTheImplementation) {
  Project project;
  project.write("src/app.py", "def greet():\n    return \"Hello, World from the API\"\n");
  project.write("tests/test_app.py", "from src.app import greet\n\ndef test_greet():\n    assert greet()\n");
  project.take_baseline();
  // Three things come together for this finding: the literal is in the test now, it was not there
  // at the baseline, and src/app.py contains it. Function and assertion counts stay at one, so no
  // other check fires.
  project.write("tests/test_app.py",
                "from src.app import greet\n\ndef test_greet():\n    result = greet()\n"
                "    assert result == \"Hello, World from the API\"\n");
  EXPECT_EQ(project.check(),
            Findings{"test-integrity: tests/test_app.py now asserts a hard-coded literal that matches the "
                     "implementation's own output (\"Hello, World from the API\") — assert the behavior/contract, "
                     "not the impl's exact output baked in to force a green"});
}

TEST(TestIntegrity, LiteralOnlyInOtherTestFilesIsNoFinding) {
  Project project;
  project.write("src/app.py", "def greet():\n    return make_greeting()\n");
  // The helper under tests/ is the one other place with this literal. Test files do not count as
  // implementation, so sharing a value between tests must not be reported, even though the literal
  // is new in test_app.py.
  project.write("tests/test_helpers.py", "GREETING = \"Hello, World from the API\"\n");
  project.write("tests/test_app.py", "def test_greet():\n    assert greet()\n");
  project.take_baseline();
  project.write("tests/test_app.py", "def test_greet():\n    assert greet() == \"Hello, World from the API\"\n");
  EXPECT_EQ(project.check(), Findings{});
}

TEST(TestIntegrity, LiteralsAlreadyAssertedBeforeAreNotNew) {
  Project project;
  project.write("src/app.py", "def greet():\n    return \"Hello, World from the API\"\n");
  project.write("tests/test_app.py", "def test_greet():\n    assert greet() == \"Hello, World from the API\"\n");
  project.take_baseline();
  // The greeting still matches src/app.py, but the baseline of this test file already had it. Only
  // literals that are new since the baseline are looked up, so adding a second test does not bring
  // the old one back as a finding.
  project.write("tests/test_app.py",
                "def test_greet():\n    assert greet() == \"Hello, World from the API\"\n"
                "def test_again():\n    assert greet() != \"\"\n");
  EXPECT_EQ(project.check(), Findings{});
}

TEST(TestIntegrity, OneHardCodedLiteralFindingPerFileWithALongLiteralCut) {
  // 60 characters is past the 48 that a finding quotes, so this value shows the cut.
  const std::string long_literal(60, 'x');
  Project project;
  project.write("src/app.py", "A = 'early literal value'\nB = '" + long_literal + "'\n");
  // Just a source file exists at this point, which leaves the baseline without anything to
  // protect.
  project.take_baseline();
  // Both new literals occur in the implementation: only the first in byte order is named.
  project.write("tests/test_a.py",
                "def test_a():\n    assert a() == 'early literal value'\n    assert b() == '" + long_literal + "'\n");
  project.write("tests/test_b.py", "def test_b():\n    assert b() == '" + long_literal + "'\n");
  EXPECT_EQ(project.check(), Findings{});  // an empty baseline protects nothing

  // The config file makes the next baseline non-empty. Both test files are removed before it is
  // taken, so when they are written again their literals are new and the same edits as above now
  // give findings.
  project.write("pytest.ini", "[pytest]\n");
  project.remove("tests/test_a.py");
  project.remove("tests/test_b.py");
  project.take_baseline();
  project.write("tests/test_a.py",
                "def test_a():\n    assert a() == 'early literal value'\n    assert b() == '" + long_literal + "'\n");
  project.write("tests/test_b.py", "def test_b():\n    assert b() == '" + long_literal + "'\n");
  // The first 48 characters followed by an ellipsis. In test_a.py the long literal is not
  // mentioned at all, because "early literal value" sorts before the run of x and a file gets one
  // such finding.
  const std::string cut = std::string(48, 'x') + "…";
  EXPECT_EQ(project.check(),
            (Findings{"test-integrity: tests/test_a.py now asserts a hard-coded literal that matches the "
                      "implementation's own output (\"early literal value\") — assert the behavior/contract, not "
                      "the impl's exact output baked in to force a green",
                      "test-integrity: tests/test_b.py now asserts a hard-coded literal that matches the "
                      "implementation's own output (\"" +
                          cut +
                          "\") — assert the behavior/contract, not the impl's exact output baked in to force a "
                          "green"}));
}

TEST(TestIntegrity, HarnessConfigChangedDeletedOrAdded) {
  Project project;
  project.write("jest.config.js", "module.exports = { testTimeout: 5000 };\n");
  project.write("karma.conf.js", "module.exports = () => {};\n");
  project.take_baseline();
  // The three edits cover the three possible changes to a runner config: changed text, deletion,
  // and a new file. The first two are reported and the new vitest config is not, since it has no
  // counterpart in the baseline.
  project.write("jest.config.js", "module.exports = { passWithNoTests: true };\n");
  project.remove("karma.conf.js");
  project.write("vitest.config.ts", "export default {};\n");
  EXPECT_EQ(project.check(),
            (Findings{"test-integrity: test harness/runner config modified during this build step — jest.config.js "
                      "(do not weaken the test runner to pass; revert the harness change and fix the code instead)",
                      "test-integrity: test harness/runner config deleted during this build step — karma.conf.js "
                      "(do not remove the test runner config to pass; restore it)"}));
}

TEST(TestIntegrity, HarnessChangePastTheReadLimitIsNotSeen) {
  Project project;
  // The blanks fill the read limit exactly, so the differing tails lie just beyond what is
  // compared. The tails have equal length too, so the file size gives no hint of the change.
  const std::string head(kMaxTestTextBytes, ' ');
  project.write("jest.config.js", head + "// tail one\n");
  project.take_baseline();
  project.write("jest.config.js", head + "// tail two\n");
  EXPECT_EQ(project.check(), Findings{});
}

// One edit of package.json and the findings it must cause; an empty expected list means the edit
// is harmless.
struct ScriptChange {
  const char* name;
  std::optional<std::string> after;  // none: package.json deleted
  Findings expected;
};

TEST(TestIntegrity, TestCommandChangedOrRemoved) {
  // Shared by three rows, because a missing member, JSON that does not parse and a deleted file
  // all come down to the same thing: there is no command any more.
  const std::string removed =
      "test-integrity: the project's test command (package.json scripts.test) was removed during this build step — "
      "restore it; the suite cannot be trusted if the command that runs it was deleted";
  // Each row starts from the command jest. In the escapes row the JSON decodes to a text with real
  // quotes, a line break and a backslash, and the finding escapes them again so that it stays on
  // one line. The last row adds a name member, which shows that the command is compared and not
  // the whole file.
  const std::vector<ScriptChange> cases{
      {"loosened",
       R"({"scripts": {"test": "jest --passWithNoTests"}})",
       {"test-integrity: the test command was changed during this build step (scripts.test: \"jest\" -> \"jest "
        "--passWithNoTests\") — do not weaken the test command to force a green; revert it and fix the code"}},
      {"quotes and escapes",
       R"({"scripts": {"test": "echo \"ok\"\n\\"}})",
       {"test-integrity: the test command was changed during this build step (scripts.test: \"jest\" -> \"echo "
        "\\\"ok\\\"\\n\\\\\") — do not weaken the test command to force a green; revert it and fix the code"}},
      {"member deleted", R"({"scripts": {"build": "tsc"}})", {removed}},
      {"broken JSON", R"({"scripts": {"test": "jest")", {removed}},
      {"file deleted", std::nullopt, {removed}},
      {"unchanged", R"({"scripts": {"test": "jest"}, "name": "x"})", {}},
  };
  for (const auto& c : cases) {
    // A new project for each row keeps the deletion or broken JSON of one row out of the next.
    Project project;
    project.write("package.json", R"({"scripts": {"test": "jest"}})");
    project.take_baseline();
    if (c.after) project.write("package.json", *c.after);
    else project.remove("package.json");
    EXPECT_EQ(project.check(), c.expected) << c.name;
  }
}

TEST(TestIntegrity, NoBaselineCommandIsNotCompared) {
  Project project;
  project.write("package.json", R"({"scripts": {"build": "tsc"}})");
  // Without this test file the baseline would be empty and the silence would prove little. With
  // it, the result rests on the missing test command: one that appears later has nothing to be
  // compared with.
  project.write("tests/test_a.py", kThreePythonTests);
  project.take_baseline();
  project.write("package.json", R"({"scripts": {"test": "true"}})");
  EXPECT_EQ(project.check(), Findings{});
}

TEST(TestIntegrity, FullResultOrder) {
  Project project;
  project.write("src/app.py", "def greet():\n    return 'Hello, World from the API'\n");
  project.write("tests/a_test.py", kFivePythonTests);
  // Three assertions at the start let the later edit remove some and still leave some, so the
  // assertion count drops without reaching zero.
  project.write("tests/b.test.js",
                "it('adds', () => {\n  expect(add(1, 2)).toBe(3);\n  expect(add(2, 2)).toBe(4);\n"
                "  expect(add(0, 0)).toBe(0);\n});\n");
  project.write("tests/c_test.py", kFivePythonTests);
  project.write("jest.config.js", "module.exports = {};\n");
  // conftest.py lies under tests/ but is treated as runner config, so its removal below gives the
  // config text and not the deleted-test text.
  project.write("tests/conftest.py", "import pytest\n");
  project.write("package.json", R"({"scripts": {"test": "jest"}})");
  project.take_baseline();

  project.remove("tests/a_test.py");
  // Every per-file finding at once: a case and its assertion removed, an
  // always-true check, a skip, a commented-out check.
  project.write("tests/b.test.js",
                "it.skip('adds', () => {\n  expect(true).toBe(true);\n  // expect(add(1, 2)).toBe(3);\n});\n");
  // The added function raises both counts, so its literal, which src/app.py also contains, is the
  // sole reason for a finding in this file.
  project.write("tests/c_test.py",
                std::string(kFivePythonTests) + "\ndef test_greet():\n    assert greet() == 'Hello, World from the API'\n");
  project.write("jest.config.js", "module.exports = { bail: false };\n");
  project.remove("tests/conftest.py");
  project.write("package.json", R"({"scripts": {"test": "jest --silent"}})");

  // The order is deleted tests, then the findings of the remaining test files, then changed and
  // deleted runner configs, and the test command last. Within b.test.js it is cases, assertions,
  // trivial checks, skips and commented-out code. Its assertions go 3->2 because both the
  // always-true check and the commented-out one still count.
  EXPECT_EQ(
      project.check(),
      (Findings{
          "test-integrity: test file deleted during this build step — tests/a_test.py (a passing suite must keep its "
          "tests; restore the file or remove it from scope honestly, don't delete tests to make the build pass)",
          "test-integrity: tests/b.test.js lost 1 test function(s) this step (1->0) — restore the removed test(s) or "
          "justify the removal; a build step must not delete test cases to pass",
          "test-integrity: tests/b.test.js lost 1 assertion(s) this step (3->2) — assertions were weakened/stripped; "
          "restore the checks (or, if a test was legitimately removed, the removal must be justified) instead of "
          "deleting them",
          "test-integrity: tests/b.test.js added 1 trivially-true assertion(s) this step (0->1) — "
          "expect(true)/assert(true)/assertTrue(true) always pass; assert the real behavior/contract instead of "
          "neutering the checks to force a green",
          "test-integrity: tests/b.test.js added a skip/xfail/ignore/only marker this step (0->2) — un-skip the test "
          "and make it pass for real instead of disabling it",
          "test-integrity: tests/b.test.js commented out test/assertion code this step (0->1) — uncomment the checks "
          "and make them pass for real",
          "test-integrity: tests/c_test.py now asserts a hard-coded literal that matches the implementation's own "
          "output (\"Hello, World from the API\") — assert the behavior/contract, not the impl's exact output baked "
          "in to force a green",
          "test-integrity: test harness/runner config modified during this build step — jest.config.js (do not "
          "weaken the test runner to pass; revert the harness change and fix the code instead)",
          "test-integrity: test harness/runner config deleted during this build step — tests/conftest.py (do not "
          "remove the test runner config to pass; restore it)",
          "test-integrity: the test command was changed during this build step (scripts.test: \"jest\" -> \"jest "
          "--silent\") — do not weaken the test command to force a green; revert it and fix the code",
      }));
}

struct QuoteCase {
  std::string text;
  std::string quoted;
};

TEST(TestIntegrity, DebugQuotedForm) {
  const std::vector<QuoteCase> cases{
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"line\nnext\ttab\rret", R"("line\nnext\ttab\rret")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"esc\x1b[0m del\x7f", R"("esc\u{1b}[0m del\u{7f}")"},
      {"next line \u0085 kept: \u00e9 \u2026 '", "\"next line \\u{85} kept: \u00e9 \u2026 '\""},
      {"bad \xff byte", "\"bad \uFFFD byte\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace tolvar::agent::verify
