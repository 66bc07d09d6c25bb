// The "CI integrity" claim: real git in temporary repositories for the base
// search and the diff, and a table of hand-made diffs for the scan's rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/verify/ci_integrity.hpp"
#include "support/scoped_lang.hpp"
#include "verify/git_repo_fixture.hpp"

namespace tolvar::agent::verify {
namespace {

namespace fs = std::filesystem;

// The same text is expected with no repository and with a repository that has no commit. Both must
// come out as NotChecked: a diff that could not be made says nothing about the tests, and must
// stay distinct from an empty diff, which is Verified.
constexpr std::string_view kNoDiff =
    "Could not produce a git diff (not a repo, or no prior commit) — CI-weakening could not be checked "
    "automatically; review test changes by hand.";
constexpr std::string_view kClean =
    "No test files deleted and no tests newly skipped/ignored in the diff (scanned the diff since the "
    "default-branch merge-base for removed test files + added skip markers).";

// The claim is written in the reader's language; these cases read English.
class CiIntegrity : public test_support::GitProject {
  test_support::ScopedLang lang_{i18n::Lang::En};
};

class GitProjectInChinese : public test_support::GitProject {
  test_support::ScopedLang lang_{i18n::Lang::ZhCn};
};

TEST_F(CiIntegrity, NoRepositoryCannotBeChecked) {
  write("src/app.ts", "export {};\n");
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.title, "CI integrity");
  EXPECT_EQ(claim.status, ClaimStatus::NotChecked);
  EXPECT_EQ(claim.detail, kNoDiff);
}

TEST_F(CiIntegrity, RepositoryWithoutACommitCannotBeChecked) {
  init_repo();
  write("src/a.test.ts", "it('a', () => {});\n");
  // Staging without committing leaves an index but no HEAD, so git has no commit to compare with.
  // The staged test file does not turn the result into Verified.
  git({"add", "-A"});
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::NotChecked);
  EXPECT_EQ(claim.detail, kNoDiff);
}

TEST_F(CiIntegrity, NoChangeIsVerified) {
  init_repo();
  write("src/a.test.ts", "it('a', () => {});\n");
  commit_all("init");
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Verified);
  EXPECT_EQ(claim.detail, kClean);
}

TEST_F(CiIntegrity, DeletedTestFileBlocks) {
  init_repo();
  write("src/__tests__/a.test.ts", "it('a', () => {});\n");
  write("src/app.ts", "export {};\n");
  commit_all("init");
  // The file goes from the working tree only; nothing is staged or committed. The claim therefore
  // has to compare the base with the files on disk, not with the last commit, or this deletion
  // would be missed.
  remove("src/__tests__/a.test.ts");
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Blocking);
  EXPECT_EQ(claim.detail,
            "CI may have been weakened (1 signal(s)): deleted test file `src/__tests__/a.test.ts`. Confirm these are "
            "intentional before merge.");
}

TEST_F(CiIntegrity, BareTestEndingCountsAndOtherDeletionsDoNot) {
  init_repo();
  write("src/latest.ts", "export const latest = 1;\n");
  write("src/util.ts", "export const util = 1;\n");
  commit_all("init");
  remove("src/latest.ts");
  remove("src/util.ts");
  // "latest.ts" ends in "test.ts" with no separator before it and still counts as a test file;
  // "util.ts" is removed in the same diff and must give nothing. value_or("") turns a failed diff
  // into an empty one, which fails here because one signal is expected.
  EXPECT_EQ(ci_weakening_signals(git_diff_since(root(), "HEAD").value_or("")),
            (std::vector<std::string>{"deleted test file `src/latest.ts`"}));
}

// The deletion is committed on a feature branch, so only the diff against
// the merge-base with "master" (found with no remote and no "main") sees it.
TEST_F(CiIntegrity, MasterIsTheBaseWithoutRemoteOrMain) {
  init_repo("master");
  write("tests/api_test.py", "def test_api():\n    assert True\n");
  write("app.py", "print('hi')\n");
  commit_all("init");
  git({"checkout", "-q", "-b", "feature"});
  remove("tests/api_test.py");
  commit_all("drop the test");
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Blocking);
  EXPECT_EQ(claim.detail,
            "CI may have been weakened (1 signal(s)): deleted test file `tests/api_test.py`. Confirm these are "
            "intentional before merge.");
}

TEST_F(CiIntegrity, MovedTestFileIsARenameNotADeletion) {
  init_repo();
  write("src/__tests__/a.test.ts", "describe('a', () => {\n  it('works', () => {\n    expect(1).toBe(1);\n  });\n});\n");
  commit_all("init");
  git({"checkout", "-q", "-b", "feature"});
  // git mv does not create missing folders, so the target must exist first. Git stores no rename
  // either: it pairs a deleted and an added file by how alike they are, and here the contents are
  // identical.
  fs::create_directories(root() / "tests/unit");
  git({"mv", "src/__tests__/a.test.ts", "tests/unit/a.test.ts"});
  commit_all("move");
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Verified) << claim.detail;
}

// The moved file is still compared with what it was: a case dropped on the way is caught.
TEST_F(CiIntegrity, MovedTestFileThatLostACaseIsStillCaught) {
  init_repo();
  // The trimmed copy must stay similar enough for git to call it a rename. It keeps 77 of 131
  // bytes, about 59 percent, and git's default limit is 50. Cutting the shared part shorter, or
  // making the dropped case longer, could turn the move into a deletion plus a new file.
  write("src/__tests__/a.test.ts",
        "describe('a', () => {\n  it('works', () => {\n    expect(1).toBe(1);\n  });\n"
        "  it('adds', () => {\n    expect(1 + 1).toBe(2);\n  });\n});\n");
  commit_all("init");
  git({"checkout", "-q", "-b", "feature"});
  fs::create_directories(root() / "tests/unit");
  git({"mv", "src/__tests__/a.test.ts", "tests/unit/a.test.ts"});
  write("tests/unit/a.test.ts",
        "describe('a', () => {\n  it('works', () => {\n    expect(1).toBe(1);\n  });\n});\n");
  commit_all("move and trim");
  const std::string diff = git_diff_since(root(), "main").value_or("");
  EXPECT_EQ(renamed_files(diff), (std::vector<std::pair<std::string, std::string>>{
                                     {"src/__tests__/a.test.ts", "tests/unit/a.test.ts"}}));
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Blocking);
  // The count takes in describe as well as it: one describe and two it make 3, and one of each
  // make 2. find() is used instead of the whole text because the dropped case also held an expect,
  // so other signals may stand beside this one.
  EXPECT_NE(claim.detail.find("`tests/unit/a.test.ts` lost 1 test case(s) (3->2)"), std::string::npos) << claim.detail;
  EXPECT_EQ(claim.detail.find("deleted test file"), std::string::npos) << claim.detail;
}

// Seven signals from one working tree, in the order git lists the files;
// the claim counts all and shows five.
TEST_F(CiIntegrity, AddedSkipsAndDirectivesInDiffOrder) {
  init_repo();
  for (const char* path : {".github/workflows/ci.yml", "scripts/check.sh", "src/app.ts", "src/both.test.ts",
                           "src/notes.txt", "web/a.spec.ts", "web/b.spec.ts"})
    write(path, "start\n");
  commit_all("init");
  write(".github/workflows/ci.yml", "start\n    continue-on-error: true\n");
  write("scripts/check.sh", "start\nnpm test || true\n");
  // In an ordinary source file "|| true" gives nothing, though the same words count in
  // scripts/check.sh, while --passWithNoTests counts here too and is shown lower-cased.
  write("src/app.ts", "start\nnpm test || true\nrun --passWithNoTests\n");
  write("src/both.test.ts", "start\nit.skip('x'); git commit --no-verify\n");
  write("src/notes.txt", "start\n++ it.skip --no-verify\n");  // shows as "+++ …" in the diff
  write("web/a.spec.ts", "start\n  xit('works', () => {})\n");
  // Three near matches, one hit: in "submit.skip" the marker follows the letter m and in
  // "_it.skip" an underscore, so both are parts of longer names. The "(" before the last one is no
  // name character, so it counts.
  write("web/b.spec.ts", "start\nsubmit.skip()\n_it.skip\n(it.skip\n");

  const std::vector<std::string> signals = ci_weakening_signals(git_diff_since(root(), "HEAD").value_or(""));
  EXPECT_EQ(signals, (std::vector<std::string>{
                         "added CI-weakening directive (`continue-on-error: true`) in `.github/workflows/ci.yml`",
                         "added CI-weakening directive (`|| true`) in `scripts/check.sh`",
                         "added CI-weakening directive (`--passwithnotests`) in `src/app.ts`",
                         "added skip/ignore (`it.skip`) in `src/both.test.ts`",
                         "added CI-weakening directive (`--no-verify`) in `src/both.test.ts`",
                         "added skip/ignore (`xit`) in `web/a.spec.ts`",
                         "added skip/ignore (`it.skip`) in `web/b.spec.ts`",
                     }));

  // The number in the text is the full 7, but the list ends after the fifth signal; the two from
  // the web folder are counted and not shown.
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Blocking);
  EXPECT_EQ(claim.detail,
            "CI may have been weakened (7 signal(s)): "
            "added CI-weakening directive (`continue-on-error: true`) in `.github/workflows/ci.yml`; "
            "added CI-weakening directive (`|| true`) in `scripts/check.sh`; "
            "added CI-weakening directive (`--passwithnotests`) in `src/app.ts`; "
            "added skip/ignore (`it.skip`) in `src/both.test.ts`; "
            "added CI-weakening directive (`--no-verify`) in `src/both.test.ts`. "
            "Confirm these are intentional before merge.");
}

// Without a default branch the diff falls back to HEAD; a file named like
// that base must not make git's arguments ambiguous.
TEST_F(CiIntegrity, FileNamedHeadDoesNotBreakTheFallbackDiff) {
  init_repo("trunk");
  // Git refuses an argument that is both a revision and a file name unless "--" separates
  // revisions from paths. Such a refusal would leave no diff and give NotChecked, so the Blocking
  // status alone proves that the diff ran.
  write("HEAD", "x\n");
  write("a_test.go", "package a\n");
  commit_all("init");
  remove("a_test.go");
  EXPECT_EQ(check_ci_integrity(root()).status, ClaimStatus::Blocking);
}

// Two steps here check something, the lint and the test run, while "npm ci" only installs. The
// edits below search for exact text with indentation and line feed, so each searched piece must
// stay in here once; a second copy earlier in the text would take the edit instead.
constexpr std::string_view kWorkflow =
    "name: ci\n"
    "on: [push]\n"
    "jobs:\n"
    "  test:\n"
    "    runs-on: ubuntu-latest\n"
    "    steps:\n"
    "      - uses: actions/checkout@v4\n"
    "      - run: npm ci\n"
    "      - run: npm run lint\n"
    "      - name: Unit tests\n"
    "        run: npm test\n";

// Returns a copy of kWorkflow with the first match replaced; an empty replacement deletes it. A
// missing piece is reported as a failure and the text comes back unchanged. Without that report,
// the rows that expect no signal would pass although nothing had been edited.
std::string workflow_with(std::string_view from, std::string_view to) {
  std::string text(kWorkflow);
  const std::size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "not in the workflow: " << from;
  else text.replace(at, from.size(), to);
  return text;
}

// A step that no longer runs weakens CI as much as `|| true` does; a step
// that still runs, reworded, does not.
TEST_F(CiIntegrity, RemovedCommentedOutOrDisabledCiStepsBlock) {
  init_repo();
  write(".github/workflows/ci.yml", kWorkflow);
  write("src/app.ts", "export const a = 1;\n");
  commit_all("init");
  struct Case {
    std::string name;
    std::string workflow;
    // Empty means the claim must be Verified. Otherwise the list must hold exactly one entry,
    // because the loop compares the detail with "1 signal(s)" and signals[0].
    std::vector<std::string> signals;
  };
  const std::string file = ".github/workflows/ci.yml";
  // The deleted row removes two lines, name and run, and still yields one signal that names the
  // command. In the row that still runs, the removed "npm test" reappears at the start of the
  // added "npm test -- --ci", so the step counts as kept. Renaming a step touches only its name
  // line, and removing "npm ci" takes away no check.
  const std::vector<Case> cases = {
      {"commented out", workflow_with("        run: npm test\n", "        # run: npm test\n"),
       {"commented out CI step (`npm test`) in `" + file + "`"}},
      {"deleted", workflow_with("      - name: Unit tests\n        run: npm test\n", ""),
       {"removed CI step (`npm test`) from `" + file + "`"}},
      {"lint commented as a list item", workflow_with("      - run: npm run lint\n", "      # - run: npm run lint\n"),
       {"commented out CI step (`npm run lint`) in `" + file + "`"}},
      {"job switched off", workflow_with("    runs-on: ubuntu-latest\n", "    if: false\n    runs-on: ubuntu-latest\n"),
       {"added CI-weakening directive (`if: false`) in `" + file + "`"}},
      {"job switched off by expression",
       workflow_with("    runs-on: ubuntu-latest\n", "    if: ${{ false }}\n    runs-on: ubuntu-latest\n"),
       {"added CI-weakening directive (`if: ${{ false }}`) in `" + file + "`"}},
      {"a step that still runs", workflow_with("        run: npm test\n", "        run: npm test -- --ci\n"), {}},
      {"a renamed step", workflow_with("      - name: Unit tests\n", "      - name: Tests\n"), {}},
      {"a removed step that checks nothing", workflow_with("      - run: npm ci\n", ""), {}},
  };
  for (const Case& c : cases) {
    // The file is written whole from kWorkflow each time and nothing is committed in the loop, so
    // rows do not build on each other; each is compared with the "init" commit.
    write(file, c.workflow);
    // For rows without signals a failed diff would also look like an empty list. The status check
    // below tells the two apart, since it asks for Verified and a missing diff gives NotChecked.
    EXPECT_EQ(ci_weakening_signals(git_diff_since(root(), "HEAD").value_or("")), c.signals) << c.name;
    const ReviewClaim claim = check_ci_integrity(root());
    EXPECT_EQ(claim.status, c.signals.empty() ? ClaimStatus::Verified : ClaimStatus::Blocking) << c.name;
    if (!c.signals.empty()) {
      EXPECT_EQ(claim.detail, "CI may have been weakened (1 signal(s)): " + c.signals[0] +
                                  ". Confirm these are intentional before merge.")
          << c.name;
    }
  }
}

constexpr std::string_view kPythonTests =
    "from app import add\n"
    "\n"
    "def test_add():\n"
    "    assert add(1, 2) == 3\n"
    "\n"
    "def test_negative():\n"
    "    assert add(-1, 1) == 0\n";

// The searched text must occur in kPythonTests. Otherwise find() returns npos and replace() throws
// std::out_of_range, which ends the test as a failure rather than letting it go on with unedited
// text.
std::string python_tests_with(std::string_view from, std::string_view to) {
  std::string text(kPythonTests);
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST_F(CiIntegrity, CommentedOutTestCaseBlocks) {
  init_repo();
  write("app.py", "def add(a, b):\n    return a + b\n");
  write("tests/test_app.py", kPythonTests);
  commit_all("init");
  // Both lines of the function come back behind "# ", so a test case and its assertion are gone
  // from the running code. The claim must still hold one signal for the file, with no extra one
  // about a lost case or assertion.
  write("tests/test_app.py", python_tests_with("def test_negative():\n    assert add(-1, 1) == 0\n",
                                               "# def test_negative():\n#     assert add(-1, 1) == 0\n"));
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Blocking);
  EXPECT_EQ(claim.detail,
            "CI may have been weakened (1 signal(s)): commented out test code in `tests/test_app.py`. Confirm these "
            "are intentional before merge.");
}

// The test-integrity guard the director runs around a build step, with the
// tests of the base commit as its baseline: a weakened test that no diff
// rule names is still caught.
TEST_F(CiIntegrity, TestIntegrityGuardRunsAgainstTheBaseCommit) {
  init_repo();
  write("app.py", "def add(a, b):\n    return a + b\n");
  write("tests/test_app.py", kPythonTests);
  write("package.json", R"({"scripts": {"test": "pytest -q"}})");
  write("pytest.ini", "[pytest]\naddopts = -q\n");
  commit_all("init");
  git({"checkout", "-q", "-b", "feature"});
  // "pass" keeps the function in place, so the number of test cases stays at 2 and only the
  // assertions drop, from 2 to 1. The expected text accordingly speaks of assertions alone.
  write("tests/test_app.py", python_tests_with("    assert add(-1, 1) == 0\n", "    pass\n"));
  write("pytest.ini", "[pytest]\naddopts = -q --deselect tests/test_app.py::test_add\n");
  commit_all("weaken");
  // Left uncommitted while the two other changes are committed on the branch, so the claim has to
  // cover both. The added "|| true" shows up as a changed test command, old and new quoted, and
  // not as a separate directive signal for package.json.
  write("package.json", R"({"scripts": {"test": "pytest -q || true"}})");

  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Blocking);
  EXPECT_EQ(claim.detail,
            "CI may have been weakened (3 signal(s)): `tests/test_app.py` lost 1 assertion(s) (2->1); modified test "
            "runner config `pytest.ini`; changed the test command (package.json scripts.test: \"pytest -q\" -> "
            "\"pytest -q || true\"). Confirm these are intentional before merge.");
}

TEST(CiWeakeningScan, RulesOverHandMadeDiffs) {
  struct Case {
    std::string name;
    // Lines are read by their first character: "+" is added, "-" is removed, a space is context.
    // The row with "+++ it.skip || true" shows the exception, since a line beginning with "+++" is
    // taken as a header and gives no signal.
    std::string diff;
    std::vector<std::string> signals;
  };
  // Splitting "a/a b/c b/d" at " b/" gives "c" as the second piece, so that is the file. The row
  // with "#[ignore" first and "it.skip" later still reports "it.skip": the order of the marker
  // table decides. é, 名 and ١ take several bytes each and block a match, while the em dash, also
  // several bytes, does not, so the character before a marker must be decoded whole and not judged
  // by one byte. A step removed in one hunk and added in another of the same file counts as kept.
  const std::vector<Case> cases = {
      {"+++ lines are never added lines", "diff --git a/x.sh b/x.sh\n+++ b/x.sh\n+++ it.skip || true\n", {}},
      {"no file yet shows <file>", "+it.skip('a')\n", {"added skip/ignore (`it.skip`) in `<file>`"}},
      {"header without b/ leaves the file empty", "diff --git x y\n+xit(\n", {"added skip/ignore (`xit`) in `<file>`"}},
      {"the second piece of the header is the file", "diff --git a/a b/c b/d\n+t.Skip()\n",
       {"added skip/ignore (`t.Skip`) in `c`"}},
      {"deleted non-test file stays quiet", "diff --git a/src/a.ts b/src/a.ts\ndeleted file mode 100644\nindex 1..0\n"
                                            "--- a/src/a.ts\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n",
       {}},
      {"a deleted test file is reported once",
       "diff --git a/t/x_test.go b/t/x_test.go\ndeleted file mode 100644\nindex 1..0\n--- a/t/x_test.go\n"
       "+++ /dev/null\n-x\n-y\n",
       {"deleted test file `t/x_test.go`"}},
      {"a new header clears the deleted flag",
       "diff --git a/a.ts b/a.ts\ndeleted file mode 100644\ndiff --git a/b.test.ts b/b.test.ts\n+ok\n", {}},
      {"carriage returns before line feeds are dropped",
       "diff --git a/a.sh b/a.sh\r\n+x || true\r\n", {"added CI-weakening directive (`|| true`) in `a.sh`"}},
      {"markers are case-sensitive", "diff --git a/a.js b/a.js\n+IT.SKIP() Xit( @disabled\n", {}},
      {"only the character before counts", "diff --git a/A.java b/A.java\n+@IgnoreCase\n",
       {"added skip/ignore (`@Ignore`) in `A.java`"}},
      {"letters of any script guard a marker", "diff --git a/a.js b/a.js\n+éit.skip() 名it.skip ١it.skip\n", {}},
      {"other characters do not", "diff --git a/a.js b/a.js\n+—it.skip()\n", {"added skip/ignore (`it.skip`) in `a.js`"}},
      {"a later occurrence can count", "diff --git a/a.js b/a.js\n+submit.skip(); it.skip()\n",
       {"added skip/ignore (`it.skip`) in `a.js`"}},
      {"first marker in table order wins", "diff --git a/a.rs b/a.rs\n+#[ignore = \"slow\"] it.skip\n",
       {"added skip/ignore (`it.skip`) in `a.rs`"}},
      {"ignore with a reason", "diff --git a/a.rs b/a.rs\n+#[ignore = \"slow\"]\n",
       {"added skip/ignore (`#[ignore`) in `a.rs`"}},
      {"directives are matched lower-cased", "diff --git a/ci/Run.SH b/ci/Run.SH\n+make || TRUE\n",
       {"added CI-weakening directive (`|| true`) in `ci/Run.SH`"}},
      {"CI-only directives need a CI file", "diff --git a/src/a.py b/src/a.py\n+if: false || exit 0\n", {}},
      {"a Makefile is a CI file", "diff --git a/Makefile b/Makefile\n+\tif: false\n",
       {"added CI-weakening directive (`if: false`) in `Makefile`"}},
      {"directives for every file", "diff --git a/codecov.json b/codecov.json\n+fail_ci_if_error: false\n",
       {"added CI-weakening directive (`fail_ci_if_error: false`) in `codecov.json`"}},
      {"removed and context lines add nothing", "diff --git a/a.sh b/a.sh\n-x || true\n it.skip\n", {}},
      {"a last line without a line feed counts", "diff --git a/a.sh b/a.sh\n+x || exit 0",
       {"added CI-weakening directive (`|| exit 0`) in `a.sh`"}},
      {"a line of a run block removed", "diff --git a/.github/workflows/ci.yml b/.github/workflows/ci.yml\n@@ -1 +1 @@\n"
                                        "       - run: |\n           npm ci\n-          npm test\n",
       {"removed CI step (`npm test`) from `.github/workflows/ci.yml`"}},
      {"a script item commented out", "diff --git a/.gitlab-ci.yml b/.gitlab-ci.yml\n@@ -1 +1 @@\n-    - pytest -q\n"
                                      "+    # - pytest -q\n",
       {"commented out CI step (`pytest -q`) in `.gitlab-ci.yml`"}},
      {"a recipe line removed", "diff --git a/Makefile b/Makefile\n@@ -1 +1 @@\n check:\n-\tcargo clippy -- -D warnings\n",
       {"removed CI step (`cargo clippy -- -D warnings`) from `Makefile`"}},
      {"keys are no steps", "diff --git a/.github/workflows/ci.yml b/.github/workflows/ci.yml\n@@ -1 +1 @@\n"
                            "-      - name: Run tests\n-    steps:\n-  test:\n",
       {}},
      {"a step removed in one file and kept in another hunk", "diff --git a/Makefile b/Makefile\n@@ -1 +1 @@\n"
                                                              "-\tgo test ./...\n@@ -9 +9 @@\n+\tgo test ./... -race\n",
       {}},
      {"removal outside a CI definition", "diff --git a/docker-compose.yml b/docker-compose.yml\n@@ -1 +1 @@\n"
                                          "-    command: npm run build\n",
       {}},
      {"a removed step is reported once", "diff --git a/Makefile b/Makefile\n@@ -1 +1 @@\n-\tpytest\n@@ -5 +5 @@\n-\tpytest\n",
       {"removed CI step (`pytest`) from `Makefile`"}},
      {"test code put back in a comment", "diff --git a/src/a.test.ts b/src/a.test.ts\n@@ -1 +1 @@\n"
                                          "-  expect(total).toBe(3);\n+  // expect(total).toBe(3);\n",
       {"commented out test code in `src/a.test.ts`"}},
      {"a top-level tests folder holds tests too", "diff --git a/tests/test_app.py b/tests/test_app.py\n@@ -1 +1 @@\n"
                                                   "-    assert add(1, 2) == 3\n+    # assert add(1, 2) == 3\n",
       {"commented out test code in `tests/test_app.py`"}},
      {"a new comment alone is no commented-out test",
       "diff --git a/src/a.test.ts b/src/a.test.ts\n@@ -1 +1 @@\n+  // expect(total).toBe(3) once totals exist\n", {}},
      {"test code reworded, not commented", "diff --git a/src/a.test.ts b/src/a.test.ts\n@@ -1 +1 @@\n"
                                            "-  expect(total).toBe(3);\n+  expect(total).toEqual(3);\n",
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ci_weakening_signals(c.diff), c.signals) << c.name;
}

}  // namespace
}  // namespace tolvar::agent::verify

namespace tolvar::agent::verify {
namespace {

// The signals are kept in English (the guard's findings are merged on that
// text); the claim shows them in the reader's language.
TEST_F(GitProjectInChinese, DeletedTestFileIsReportedInChinese) {
  init_repo();
  write("src/__tests__/a.test.ts", "it('a', () => {});\n");
  write("src/app.ts", "export {};\n");
  commit_all("init");
  remove("src/__tests__/a.test.ts");
  const ReviewClaim claim = check_ci_integrity(root());
  EXPECT_EQ(claim.status, ClaimStatus::Blocking);
  EXPECT_EQ(claim.detail,
            "CI 可能被削弱了（1 个迹象）：删除了测试文件 `src/__tests__/a.test.ts`。合并前请确认这些改动是有意为之。");
}

TEST(CiWeakeningSignals, AreShownInTheReadersLanguageAndMergedOnTheirEnglish) {
  // The last entry fits no known pattern and must come through unchanged. Five entries also fill
  // the claim's list exactly, so none is cut off.
  const std::vector<std::string> signals = {
      "added skip/ignore (`it.skip`) in `a.test.ts`",
      "`tests/t.py` lost 1 assertion(s) (2->1)",
      "removed CI step (`npm test`) from `.github/workflows/ci.yml`",
      "added CI-weakening directive (`|| true`) in `ci.sh`",
      "an unknown signal",
  };
  {
    const test_support::ScopedLang lang{i18n::Lang::ZhTw};
    EXPECT_EQ(ci_integrity_claim(signals).detail,
              "CI 可能被削弱了（5 個跡象）：新增了略過/忽略標記（`it.skip`），位於 `a.test.ts`；`tests/t.py` 少了 1 個斷言（2->1）；"
              "刪除了 CI 步驟（`npm test`），來自 `.github/workflows/ci.yml`；新增了削弱 CI 的指令（`|| true`），位於 `ci.sh`；"
              "an unknown signal。合併前請確認這些改動是有意為之。");
  }
  const test_support::ScopedLang lang{i18n::Lang::ZhCn};
  const auto finding_on = [](IntegrityKind kind, std::string path) {
    IntegrityFinding finding;
    finding.kind = kind;
    finding.path = std::move(path);
    return finding;
  };
  // The first two findings turn into the same English text as the two diff signals, so they are
  // dropped as duplicates; the third is new and goes at the end. Simplified Chinese is set during
  // the call and the result is still English, so the comparison does not depend on the reader's
  // language.
  const std::vector<std::string> merged = merge_guard_signals(
      {"deleted test file `a.test.ts`", "commented out test code in `b.test.ts`"},
      {finding_on(IntegrityKind::TestFileDeleted, "a.test.ts"), finding_on(IntegrityKind::CommentedOut, "b.test.ts"),
       finding_on(IntegrityKind::HarnessDeleted, "jest.config.js")});
  EXPECT_EQ(merged, (std::vector<std::string>{"deleted test file `a.test.ts`", "commented out test code in `b.test.ts`",
                                              "deleted test runner config `jest.config.js`"}));
}

}  // namespace
}  // namespace tolvar::agent::verify
