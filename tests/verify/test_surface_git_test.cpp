// The test surface of a commit, read from git's objects: the same surface a
// walk over a checkout of that commit gives, without touching the working
// tree or the index.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/verify/test_surface.hpp"
#include "agent/verify/test_surface_git.hpp"
#include "verify/git_repo_fixture.hpp"

namespace tolvar::agent::verify {
namespace {

namespace fs = std::filesystem;

using TestSurfaceAtCommit = test_support::GitProject;

TEST_F(TestSurfaceAtCommit, EqualsTheWalkOfTheSameTree) {
  init_repo();
  write("tests/test_app.py", "def test_a():\n    assert run() == \"Hello, World from the API\"\n");
  write("src/cart.test.ts", "it('adds', () => { expect(total()).toBe(3); });\nit.skip('later', () => {});\n");
  write("src/lib.rs", "#[test]\nfn t() { assert!(true); }\n");
  write("src/app.ts", "export const total = () => 3;\n");
  write("jest.config.js", "module.exports = {};\n");
  write("package.json", R"({"scripts": {"test": "jest --ci"}})");
  // Never part of the surface: hidden, our output, dependencies, a venv by its marker.
  write(".cache/x.test.ts", "it('x', () => {});\n");
  write("output/old.test.ts", "it('x', () => {});\n");
  write("node_modules/pkg/a.test.js", "it('x', () => {});\n");
  write("env/pyvenv.cfg", "home = /usr/bin\n");
  write("env/lib/site/test_x.py", "def test_x():\n    assert True\n");
  std::string deep = "d1";
  for (int level = 2; level <= 9; ++level) deep += "/d" + std::to_string(level);
  write(deep + "/too_deep.test.ts", "it('x', () => {});\n");
  write("d1/d2/d3/d4/d5/d6/d7/d8/deep_enough.test.ts", "it('x', () => {});\n");
  commit_all("init");

  const TestSurface walked = snapshot_test_surface(root());
  ASSERT_EQ(walked.test_files.size(), 4u);
  const auto stored = test_surface_at_commit(root(), "HEAD");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, walked);

  // What the working tree does afterwards does not change the commit's surface.
  write("tests/test_app.py", "def test_a():\n    pass\n");
  fs::remove(root() / "jest.config.js");
  write("package.json", "{}");
  EXPECT_EQ(test_surface_at_commit(root(), "HEAD"), walked);
  EXPECT_NE(snapshot_test_surface(root()), walked);
}

TEST_F(TestSurfaceAtCommit, AProjectInASubdirectoryOfTheRepositorySeesItsOwnPart) {
  init_repo();
  write("web/src/a.test.ts", "it('a', () => { expect(1).toBe(1); });\n");
  write("api/tests/test_b.py", "def test_b():\n    assert 1\n");
  commit_all("init");
  const fs::path web = root() / "web";
  const auto stored = test_surface_at_commit(web, "HEAD");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, snapshot_test_surface(web));
  EXPECT_EQ(stored->test_files.size(), 1u);
}

TEST_F(TestSurfaceAtCommit, NoRepositoryOrNoSuchCommitGivesNothing) {
  write("tests/test_a.py", "def test_a():\n    assert 1\n");
  EXPECT_FALSE(test_surface_at_commit(root(), "HEAD"));
  init_repo();
  EXPECT_FALSE(test_surface_at_commit(root(), "HEAD"));
  commit_all("init");
  EXPECT_FALSE(test_surface_at_commit(root(), "no-such-branch"));
  EXPECT_TRUE(test_surface_at_commit(root(), "HEAD"));
}

}  // namespace
}  // namespace tolvar::agent::verify
