#include "agent/phases/git.hpp"
#include "agent/phases/run_branch.hpp"

#include <gtest/gtest.h>

#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A shadow-checkpoint store in memory: newest first, hashes "c1", "c2" …
struct FakeShadow {
  std::vector<CheckpointEntry> entries;
  int created = 0;
  std::optional<std::string> head_override;

  ShadowCheckpoints ops() {
    return ShadowCheckpoints{
        [this](const fs::path&, std::size_t count) {
          return std::vector<CheckpointEntry>(entries.begin(),
                                              entries.begin() + static_cast<long>(std::min(count, entries.size())));
        },
        [this](const fs::path&) -> std::optional<std::string> {
          if (head_override) return head_override;
          if (entries.empty()) return std::nullopt;
          return entries.front().short_hash + "\n";
        },
        [this](const fs::path&, std::string_view message) {
          ++created;
          entries.insert(entries.begin(), {"c" + std::to_string(created), "t", std::string(message)});
        }};
  }
};

class GitRepo : public ::testing::Test {
 protected:
  void git(std::vector<std::string> args) {
    const auto result = git_command(root(), args);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->exit_code, 0) << result->err;
  }
  void init(bool with_commit = true) {
    git({"init", "-q", "-b", "main"});
    git({"config", "user.email", "dev@example.test"});
    git({"config", "user.name", "Dev"});
    git({"config", "commit.gpgsign", "false"});
    if (with_commit) commit("README.md", "hello\n", "first");
  }
  void commit(const std::string& file, const std::string& content, const std::string& message) {
    write_file(root() / file, content);
    git({"add", file});
    git({"commit", "-q", "--no-verify", "-m", message});
  }
  const fs::path& root() const { return dir_.path(); }

  TempDir dir_;
  FakeShadow shadow_;
};

TEST_F(GitRepo, NotARepositoryGetsNoBranchButABaseline) {
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  ASSERT_EQ(shadow_.created, 1);
  EXPECT_EQ(shadow_.entries.front().message, "run-baseline: demo");
  EXPECT_FALSE(git_status_porcelain(root()));
  EXPECT_EQ(current_branch(root()), "");
}

TEST_F(GitRepo, CleanMainGetsARunBranch) {
  init();
  const auto result = isolate_run_branch(root(), "My_App", shadow_.ops());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->branch, "tolvar/my-app");
  EXPECT_EQ(result->base_branch, "main");
  EXPECT_EQ(current_branch(root()), "tolvar/my-app");
  EXPECT_TRUE(git_ref_exists(root(), "tolvar/my-app"));
}

TEST_F(GitRepo, ExistingRunBranchHoldingHeadIsReusedQuietly) {
  init();
  ASSERT_TRUE(isolate_run_branch(root(), "demo", shadow_.ops()));
  git({"switch", "-q", "main"});
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  EXPECT_EQ(current_branch(root()), "tolvar/demo");
}

TEST_F(GitRepo, BranchNameTakenOnADivergedLineGetsTheNextNumber) {
  init();
  git({"branch", "tolvar/demo"});
  git({"branch", "tolvar/demo-2"});
  commit("later.txt", "more\n", "main moves on");  // tolvar/demo no longer holds HEAD
  const auto result = isolate_run_branch(root(), "demo", shadow_.ops());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->branch, "tolvar/demo-3");
  EXPECT_EQ(current_branch(root()), "tolvar/demo-3");
}

TEST_F(GitRepo, DirtyTreeStaysOnTheUserBranch) {
  init();
  write_file(root() / "README.md", "edited by the user\n");
  EXPECT_TRUE(has_user_changes(root()));
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  EXPECT_EQ(current_branch(root()), "main");
  EXPECT_EQ(shadow_.created, 1);  // the baseline still runs
}

TEST_F(GitRepo, ChangesUnderOwnFoldersAreNotUserChanges) {
  init();
  write_file(root() / "output/demo-prd.md", "x");
  write_file(root() / ".tolvar/state.json", "{}");
  write_file(root() / ".claude/settings.json", "{}");
  EXPECT_FALSE(has_user_changes(root()));
  write_file(root() / "outputs.txt", "x");  // a sibling name, not the folder
  EXPECT_TRUE(has_user_changes(root()));
}

TEST_F(GitRepo, RenamedFileCountsByItsNewPath) {
  init();
  fs::create_directories(root() / "output");
  git({"mv", "README.md", "output/README.md"});
  EXPECT_FALSE(has_user_changes(root()));
}

TEST_F(GitRepo, DetachedHeadGetsNoBranch) {
  init();
  git({"checkout", "-q", "--detach"});
  EXPECT_EQ(current_branch(root()), "");
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  EXPECT_EQ(current_branch(root()), "");
}

TEST_F(GitRepo, RepositoryWithoutCommitsGetsNoBranch) {
  init(/*with_commit=*/false);
  EXPECT_EQ(current_branch(root()), "");
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  EXPECT_FALSE(git_ref_exists(root(), "tolvar/demo"));
  EXPECT_EQ(git_status_porcelain(root()), "");
}

TEST_F(GitRepo, AlreadyOnARunBranchStaysThere) {
  init();
  git({"switch", "-q", "-c", "tolvar/other"});
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  EXPECT_EQ(current_branch(root()), "tolvar/other");
}

TEST_F(GitRepo, UniqueBranchNameSkipsTakenNumbers) {
  init();
  git({"branch", "feature-2"});
  EXPECT_EQ(unique_branch_name(root(), "feature"), "feature-3");
}

TEST_F(GitRepo, StatusAndSourceCount) {
  init();
  EXPECT_EQ(git_status_porcelain(root()), "");
  write_file(root() / "src/main.py", "print('hi')\n");
  write_file(root() / "src/empty.py", "# only a comment\n\n");
  const auto status = git_status_porcelain(root());
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, "?? src/\n");
  EXPECT_EQ(count_source_files(root()), 1u);
}

TEST(Baseline, CreatedOnceWhileItIsTheNewestCheckpoint) {
  TempDir dir;
  FakeShadow shadow;
  ensure_run_baseline(dir.path(), "demo", shadow.ops());
  ensure_run_baseline(dir.path(), "demo", shadow.ops());
  EXPECT_EQ(shadow.created, 1);

  // Another checkpoint on top: the baseline is no longer the newest commit.
  shadow.entries.insert(shadow.entries.begin(), {"zz9", "t", "step"});
  ensure_run_baseline(dir.path(), "demo", shadow.ops());
  EXPECT_EQ(shadow.created, 2);

  // A longer hash from rev-parse still matches by prefix.
  shadow.head_override = shadow.entries.front().short_hash + "abc";
  ensure_run_baseline(dir.path(), "demo", shadow.ops());
  EXPECT_EQ(shadow.created, 2);

  // A failing store is ignored.
  ShadowCheckpoints failing{[](const fs::path&, std::size_t) -> std::vector<CheckpointEntry> {
                              throw std::runtime_error("git failed");
                            },
                            {}, {}};
  EXPECT_NO_THROW(ensure_run_baseline(dir.path(), "demo", failing));
}

TEST(BranchSlug, Table) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"My_App", "tolvar/my-app"}, {"看板", "tolvar/change"}, {"--a--b--", "tolvar/a--b"},
      {"", "tolvar/change"},       {"v2.0 Beta", "tolvar/v2-0-beta"}, {"é-x", "tolvar/x"}};
  for (const auto& [slug, expected] : cases) EXPECT_EQ(branch_slug(slug), expected) << slug;
}

TEST(SameWorktreeStatus, IgnoresTrailingBlanksAndEmptyLines) {
  EXPECT_TRUE(same_worktree_status(" M a.txt  \n\n?? b/\n", " M a.txt\r\n?? b/"));
  EXPECT_FALSE(same_worktree_status(" M a.txt\n", "M  a.txt\n"));
  EXPECT_FALSE(same_worktree_status(" M a.txt\n", "  M a.txt\n"));
  EXPECT_TRUE(same_worktree_status("", "\n  \n"));
}

}  // namespace
}  // namespace tolvar::agent::phases
