// Project-root rules and the knowledge-directory setter.

#include <gtest/gtest.h>

#include <unistd.h>

#include "app/helpers.hpp"
#include "core/error.hpp"
#include "temp_dir.hpp"

namespace tolvar::app {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Runs the body with the current directory set to `dir`, restoring it after.
template <typename Body>
void in_directory(const fs::path& dir, Body body) {
  // The saved path is absolute, so the way back works from wherever the body runs. ASSERT_EQ
  // leaves only this helper: when the first chdir fails, the body is not run at all.
  const fs::path saved = fs::current_path();
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  body();
  ASSERT_EQ(::chdir(saved.c_str()), 0);
}

TEST(ProjectRoot, ExplicitPathIsReturnedUnchangedByEveryRule) {
  // A relative path to nothing shows that an explicit root is neither checked for existence nor
  // made absolute.
  const fs::path given("does/not/exist");
  EXPECT_EQ(project_root_strict(given), given);
  EXPECT_EQ(project_root_lenient(given), given);
  EXPECT_EQ(project_root_or_cwd(given), given);
}

TEST(ProjectRoot, RulesAAndBUseTheCurrentDirectoryItself) {
  TempDir tmp;
  fs::create_directories(tmp.path() / ".git");
  fs::create_directories(tmp.path() / "a" / "b");
  // current_path() comes back with symbolic links resolved, while the temporary path may contain
  // one, hence canonical() on the expected side of the upward search.
  in_directory(tmp.path() / "a" / "b", [&] {
    EXPECT_EQ(project_root_strict(std::nullopt), fs::current_path());
    EXPECT_EQ(project_root_lenient(std::nullopt), fs::current_path());
    // Rule C searches upwards for the checkout.
    EXPECT_EQ(project_root_or_cwd(std::nullopt), fs::canonical(tmp.path()));
  });
}

TEST(ProjectRoot, NearerWorkspaceWinsAndAGitFileCounts) {
  TempDir tmp;
  fs::create_directories(tmp.path() / ".git");
  // The `.tolvar` in `inner` is one step above the starting point and the outer `.git` two, so the
  // search has to stop at the first marker.
  fs::create_directories(tmp.path() / "inner" / ".tolvar");
  fs::create_directories(tmp.path() / "inner" / "src");
  in_directory(tmp.path() / "inner" / "src",
               [&] { EXPECT_EQ(project_root_or_cwd(std::nullopt), fs::canonical(tmp.path() / "inner")); });
  fs::create_directories(tmp.path() / "worktree" / "deep");
  // Here `.git` is a regular file, as in a linked git worktree. A search that accepted only
  // directories would walk past it to the outer checkout.
  std::ofstream(tmp.path() / "worktree" / ".git") << "gitdir: elsewhere\n";
  in_directory(tmp.path() / "worktree" / "deep",
               [&] { EXPECT_EQ(project_root_or_cwd(std::nullopt), fs::canonical(tmp.path() / "worktree")); });
}

TEST(ProjectRoot, UnreadableCurrentDirectoryFailsRuleAAndDegradesRuleB) {
  TempDir tmp;
  const fs::path gone = tmp.path() / "gone";
  fs::create_directories(gone);
  in_directory(gone, [&] {
    // Removing the directory the process stands in makes the current path unreadable. The strict
    // rule throws, while the other two fall back to ".".
    fs::remove(gone);
    try {
      (void)project_root_strict(std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "could not resolve project root (cwd unreadable)");
    }
    EXPECT_EQ(project_root_lenient(std::nullopt), fs::path("."));
    EXPECT_EQ(project_root_or_cwd(std::nullopt), fs::path("."));
  });
}

TEST(KnowledgeDirEnv, SetsTheVariableForThisProcess) {
  ScopedEnv k("TOLVAR_KNOWLEDGE_DIR", nullptr);
  // A false result goes with success here: the next line finds the variable set.
  EXPECT_FALSE(set_knowledge_dir_env("/srv/knowledge"));
  EXPECT_STREQ(std::getenv("TOLVAR_KNOWLEDGE_DIR"), "/srv/knowledge");
}

}  // namespace
}  // namespace tolvar::app
