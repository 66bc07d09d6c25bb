/*
 * Checks how a run gets its own git branch and a baseline checkpoint, using real git in temporary
 * folders. isolate_run_branch looks at the current branch and at the user's changes, then creates,
 * reuses or declines a branch; the baseline goes through ShadowCheckpoints, which FakeShadow keeps
 * in memory so the tests can count it. The GitRepo fixture hides outside git configuration and
 * copies ready-made repositories into each test's folder. The remaining tests cover the baseline,
 * the branch slug and the status comparison without a repository.
 */
#include "agent/phases/git.hpp"
#include "agent/phases/run_branch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "phases_test_support.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ScopedEnv;
using testing::write_file;

// A shadow-checkpoint store in memory: newest first, hashes "c1", "c2" …
struct FakeShadow {
  std::vector<CheckpointEntry> entries;
  int created = 0;
  std::optional<std::string> head_override;

  // The functions capture this, so the FakeShadow must outlive the returned object and must not be
  // moved meanwhile. Copies of that object still act on the same store.
  ShadowCheckpoints ops() {
    return ShadowCheckpoints{
        [this](const fs::path&, std::size_t count) {
          // Asking for more entries than there are returns them all; without the clamp the end
          // iterator would run past the vector.
          return std::vector<CheckpointEntry>(entries.begin(),
                                              entries.begin() + static_cast<long>(std::min(count, entries.size())));
        },
        [this](const fs::path&) -> std::optional<std::string> {
          if (head_override) return head_override;
          if (entries.empty()) return std::nullopt;
          // The newline imitates what rev-parse prints, so the code under test has to trim it
          // before comparing hashes.
          return entries.front().short_hash + "\n";
        },
        [this](const fs::path&, std::string_view message) {
          ++created;
          // New entries go in at the front, which keeps the list newest first and makes the front
          // entry the head.
          entries.insert(entries.begin(), {"c" + std::to_string(created), "t", std::string(message)});
        },
        {}};
  }
};

// Runs git in `dir` and expects it to succeed.
void git_in(const fs::path& dir, const std::vector<std::string>& args) {
  const auto result = git_command(dir, args);
  // A failed ASSERT leaves this helper but not the test that called it; the test is marked as
  // failed and carries on. These macros also need a function that returns void.
  ASSERT_TRUE(result);
  ASSERT_EQ(result->exit_code, 0) << result->err;
}

// A repository on branch main with its own identity, in `dir`.
void make_repo(const fs::path& dir, bool with_commit) {
  // The branch name is given outright, so the result does not hang on git's default.
  git_in(dir, {"init", "-q", "-b", "main"});
  // With the user's configuration hidden, git has no identity to commit under, so each repository
  // carries one.
  git_in(dir, {"config", "user.email", "dev@example.test"});
  git_in(dir, {"config", "user.name", "Dev"});
  git_in(dir, {"config", "commit.gpgsign", "false"});
  if (with_commit) {
    write_file(dir / "README.md", "hello\n");
    git_in(dir, {"add", "README.md"});
    git_in(dir, {"commit", "-q", "--no-verify", "-m", "first"});
  }
}

// Git sees neither the user's nor the machine's configuration.
class HermeticGit {
 protected:
  // home_ has to stay above home_env_: members are initialized in order of declaration, and HOME
  // takes its path. They are destroyed in reverse, so the folder goes last.
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv global_env_{"GIT_CONFIG_GLOBAL", nullptr};
  ScopedEnv nosystem_env_{"GIT_CONFIG_NOSYSTEM", "1"};
};

// The suite's starting repositories, each made once by git and copied into
// every test's folder: a test still gets a repository of its own, and the
// git runs that make one (each reading the configuration first) are paid
// once instead of per test and per table case.
enum class Start { Empty, Committed, WithOutputs };

// Inheriting from HermeticGit puts the environment in place before the constructor body runs git.
class RepoTemplates : HermeticGit {
 public:
  RepoTemplates() {
    make(Start::Empty, [](const fs::path& dir) { make_repo(dir, false); });
    make(Start::Committed, [](const fs::path& dir) { make_repo(dir, true); });
    // Kept outputs beside the commit, for the table of porcelain paths.
    make(Start::WithOutputs, [](const fs::path& dir) {
      make_repo(dir, true);
      write_file(dir / "output/kept.md", "kept\n");
      write_file(dir / "output/my notes.md", "notes\n");
      git_in(dir, {"add", "output"});
      git_in(dir, {"commit", "-q", "--no-verify", "-m", "outputs"});
    });
  }
  void copy_to(Start start, const fs::path& dir) const {
    fs::create_directories(dir);
    // Recursive copying takes the .git folder along, which makes the copy a repository in its own
    // right; links are copied as links, not followed.
    fs::copy(at(start), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

 private:
  // The folder is named after the number of the enum value, so Empty lies in "0" and WithOutputs
  // in "2".
  fs::path at(Start start) const { return dir_.path() / std::to_string(static_cast<int>(start)); }
  void make(Start start, const std::function<void(const fs::path&)>& build) {
    fs::create_directories(at(start));
    build(at(start));
  }
  TempDir dir_;
};

class GitRepo : public ::testing::Test, protected HermeticGit {
 protected:
  // Runs once before the first test of the suite, and the teardown frees the templates after the
  // last. The pointer is static because each test gets a new fixture object.
  static void SetUpTestSuite() { templates_ = std::make_unique<RepoTemplates>(); }
  static void TearDownTestSuite() { templates_.reset(); }
  static void init_repo(const fs::path& dir, bool with_commit = true) {
    templates_->copy_to(with_commit ? Start::Committed : Start::Empty, dir);
  }
  static void init_with_outputs(const fs::path& dir) { templates_->copy_to(Start::WithOutputs, dir); }

  void git(std::vector<std::string> args) { git_in(root(), args); }
  void init(bool with_commit = true) { init_repo(root(), with_commit); }
  void commit(const std::string& file, const std::string& content, const std::string& message) {
    write_file(root() / file, content);
    git({"add", file});
    git({"commit", "-q", "--no-verify", "-m", message});
  }
  const fs::path& root() const { return dir_.path(); }

  TempDir dir_;
  FakeShadow shadow_;
  static inline std::unique_ptr<RepoTemplates> templates_;
};

TEST_F(GitRepo, NotARepositoryGetsNoBranchButABaseline) {
  // An empty result is no failure: the folder simply is not a repository, and the baseline is
  // still taken.
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  ASSERT_EQ(shadow_.created, 1);
  EXPECT_EQ(shadow_.entries.front().message, "run-baseline: demo");
  EXPECT_FALSE(git_status_porcelain(root()));
  EXPECT_EQ(current_branch(root()), "");
  write_file(root() / "main.py", "print('hi')\n");
  // Without a repository there is no status to judge, so a new file does not count as a user
  // change.
  EXPECT_FALSE(has_user_changes(root()));
  EXPECT_FALSE(git_ref_exists(root(), "main"));
  // Numbering starts at 2 even though the plain name is free; a caller that wants the plain name
  // has to try it first.
  EXPECT_EQ(unique_branch_name(root(), "tolvar/demo"), "tolvar/demo-2");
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
  // The result is empty although the branch did change: a value is returned for a new branch, not
  // for a switch to an existing one. Callers who need the branch must ask current_branch.
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  EXPECT_EQ(current_branch(root()), "tolvar/demo");
}

TEST_F(GitRepo, BranchNameTakenOnADivergedLineGetsTheNextNumber) {
  init();
  // Both names stay on the first commit while main moves ahead, so neither can be reused without
  // losing the later commit from the tree. The first free number is then 3.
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
  // Switching would have carried the user's uncommitted edit onto the run branch.
  EXPECT_EQ(current_branch(root()), "main");
  EXPECT_EQ(shadow_.created, 1);  // the baseline still runs
}

TEST_F(GitRepo, ChangesUnderOwnFoldersAreNotUserChanges) {
  init();
  write_file(root() / "output/demo-prd.md", "x");
  write_file(root() / ".tolvar/state.json", "{}");
  write_file(root() / ".claude/settings.json", "{}");
  EXPECT_FALSE(has_user_changes(root()));
  // A bare prefix test on "output" would wrongly accept this name; the folder has to match as a
  // whole.
  write_file(root() / "outputs.txt", "x");  // a sibling name, not the folder
  EXPECT_TRUE(has_user_changes(root()));
}

TEST_F(GitRepo, RenamedFileCountsByItsNewPath) {
  init();
  // git mv does not create the target folder, so it must exist beforehand.
  fs::create_directories(root() / "output");
  git({"mv", "README.md", "output/README.md"});
  // The status line names both paths, "README.md -> output/README.md", and the second one decides.
  EXPECT_FALSE(has_user_changes(root()));
}

// Each case starts from a fresh repository holding README.md, output/kept.md
// and "output/my notes.md", then changes the tree its own way.
TEST_F(GitRepo, PorcelainPathsAreJudgedByWhereTheyLie) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
    bool user_change;
  };
  const auto move = [](std::string from, std::string to) {
    // Captured by value, because the returned function runs long after the parameters are gone.
    return [from, to](const fs::path& dir) {
      fs::create_directories((dir / to).parent_path());
      git_in(dir, {"mv", from, to});
    };
  };
  const auto add = [](std::string file) {
    return [file](const fs::path& dir) { write_file(dir / file, "x\n"); };
  };
  // Git quotes a path that holds blanks, and by default also one with non-ASCII bytes, which it
  // writes as octal escapes. The quote must be dealt with before the folder is compared, or
  // "output/my notes.md" would seem to lie outside output.
  const std::vector<Case> cases{
      {"untracked .tolvarrc at the top", add(".tolvarrc"), true},
      {"a folder named outputs", add("outputs/report.md"), true},
      {"a file named output", [](const fs::path& dir) {
         // The deletions this causes lie under output and do not count; the plain file that takes
         // the folder's name does.
         git_in(dir, {"rm", "-r", "-q", "output"});
         write_file(dir / "output", "x\n");
       }, true},
      {"a file beside .claude", add(".claude.json"), true},
      {"rename out of output", move("output/kept.md", "kept.md"), true},
      {"rename into output", move("README.md", "output/README.md"), false},
      {"quoted path inside output", add("output/my notes.md"), false},
      {"quoted non-ASCII path inside output", add("output/笔记.md"), false},
      {"quoted path outside output", add("my notes.md"), true},
      {"quoted rename into output", move("output/my notes.md", "output/our notes.md"), false},
      {"quoted rename out of output", move("output/my notes.md", "my notes.md"), true},
      {"old path holding an arrow", [](const fs::path& dir) {
         // The line reads "a -> b.md" in quotes, an arrow, then output/c.md. Splitting at the
         // first arrow would cut inside the quoted name and miss the real target.
         write_file(dir / "a -> b.md", "y\n");
         git_in(dir, {"add", "a -> b.md"});
         git_in(dir, {"commit", "-q", "--no-verify", "-m", "arrow"});
         git_in(dir, {"mv", "a -> b.md", "output/c.md"});
       }, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path dir = root() / std::to_string(index++);
    init_with_outputs(dir);
    // The fresh copy must be clean first, so that the result below can come only from the case's
    // own change.
    ASSERT_FALSE(has_user_changes(dir)) << c.name;
    c.change(dir);
    EXPECT_EQ(has_user_changes(dir), c.user_change) << c.name << "\n" << git_status_porcelain(dir).value_or("");
  }
}

TEST_F(GitRepo, OnlyLocalBranchesCountAsRefs) {
  init();
  git({"tag", "only-tag"});
  // Writes a remote-tracking ref directly, so no remote is needed. Git could resolve
  // origin/only-remote as a revision, yet it is no local branch.
  git({"update-ref", "refs/remotes/origin/only-remote", "HEAD"});
  git({"branch", "local"});
  EXPECT_FALSE(git_ref_exists(root(), "only-tag"));
  EXPECT_FALSE(git_ref_exists(root(), "only-remote"));
  EXPECT_FALSE(git_ref_exists(root(), "origin/only-remote"));
  EXPECT_TRUE(git_ref_exists(root(), "local"));
  EXPECT_TRUE(git_ref_exists(root(), "main"));
}

TEST_F(GitRepo, DetachedHeadGetsNoBranch) {
  init();
  git({"checkout", "-q", "--detach"});
  // A detached HEAD gives the same empty name as a folder without a repository.
  EXPECT_EQ(current_branch(root()), "");
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  EXPECT_EQ(current_branch(root()), "");
}

TEST_F(GitRepo, RepositoryWithoutCommitsGetsNoBranch) {
  init(/*with_commit=*/false);
  EXPECT_EQ(current_branch(root()), "");
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  EXPECT_FALSE(git_ref_exists(root(), "tolvar/demo"));
  // Empty but present: a clean repository gives an empty string, while a folder that is no
  // repository gives no value at all.
  EXPECT_EQ(git_status_porcelain(root()), "");
}

TEST_F(GitRepo, AlreadyOnARunBranchStaysThere) {
  init();
  git({"switch", "-q", "-c", "tolvar/other"});
  EXPECT_FALSE(isolate_run_branch(root(), "demo", shadow_.ops()));
  // The slug asked for is ignored here; any further work stays on the run branch already checked
  // out.
  EXPECT_EQ(current_branch(root()), "tolvar/other");
}

TEST_F(GitRepo, UniqueBranchNameSkipsTakenNumbers) {
  init();
  EXPECT_EQ(unique_branch_name(root(), "feature"), "feature-2");
  git({"branch", "feature-2"});
  EXPECT_EQ(unique_branch_name(root(), "feature"), "feature-3");
  git({"tag", "feature-3"});  // a tag does not take the name
  // The name is still free for a branch, since tags live in a separate namespace.
  EXPECT_EQ(unique_branch_name(root(), "feature"), "feature-3");
}

TEST_F(GitRepo, UniqueBranchNameFallsBackToTheClockWhenAllNumbersAreTaken) {
  init();
  const auto head = run_git(root(), {"rev-parse", "HEAD"});
  ASSERT_TRUE(head);
  // Loose refs written directly: 98 `git branch` runs would only be slower.
  for (int n = 2; n <= 99; ++n) write_file(root() / ".git/refs/heads" / ("feat-" + std::to_string(n)), *head);
  // Confirms that git accepts the handwritten refs; otherwise the fallback would never be reached.
  ASSERT_TRUE(git_ref_exists(root(), "feat-99"));
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Reading the clock on both sides of the call gives exact bounds for the stamp, so a second
  // ticking over cannot break the test.
  const auto before = now();
  const std::string name = unique_branch_name(root(), "feat");
  const auto after = now();
  ASSERT_TRUE(name.starts_with("feat-")) << name;
  const long long stamp = std::stoll(name.substr(5));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST_F(GitRepo, StatusAndSourceCount) {
  init();
  EXPECT_EQ(git_status_porcelain(root()), "");
  write_file(root() / "src/main.py", "print('hi')\n");
  write_file(root() / "src/empty.py", "# only a comment\n\n");
  const auto status = git_status_porcelain(root());
  ASSERT_TRUE(status);
  // Git folds a wholly untracked folder into one line, so the two files do not show up singly.
  EXPECT_EQ(*status, "?? src/\n");
  // The file holding just a comment and a blank line is not counted.
  EXPECT_EQ(count_source_files(root()), 1u);
}

TEST(Baseline, CreatedOnceWhileItIsTheNewestCheckpoint) {
  TempDir dir;
  FakeShadow shadow;
  ensure_run_baseline(dir.path(), "demo", shadow.ops());
  // The newest entry is now c1 with the message "run-baseline: demo", and the head is c1 too, so
  // nothing is added.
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
                            {}, {}, {}};
  // The store throws while listing, and the error must stay inside, since a missing checkpoint is
  // not meant to stop a run.
  EXPECT_NO_THROW(ensure_run_baseline(dir.path(), "demo", failing));
}

// The work done beside the look for changes only saves time: when it fails,
// the branch is still made and the baseline still taken.
TEST_F(GitRepo, AFailingPreparationLeavesTheBranchAndTheBaseline) {
  init();
  ShadowCheckpoints ops = shadow_.ops();
  // Only this copy gets the failing function; its other functions still work on shadow_, where the
  // baseline is counted.
  ops.prepare = [](const fs::path&) { throw std::runtime_error("git failed"); };
  const auto result = isolate_run_branch(root(), "demo", ops);
  ASSERT_TRUE(result);
  EXPECT_EQ(current_branch(root()), "tolvar/demo");
  EXPECT_EQ(shadow_.created, 1);
}

TEST(BranchSlug, Table) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"My_App", "tolvar/my-app"}, {"看板", "tolvar/change"}, {"--a--b--", "tolvar/a--b"},
      {"", "tolvar/change"},       {"v2.0 Beta", "tolvar/v2-0-beta"}, {"é-x", "tolvar/x"},
      {"Add Login Page!", "tolvar/add-login-page"}, {"two  words", "tolvar/two--words"},
      {"a/b\\c", "tolvar/a-b-c"},   {"做 a 看板", "tolvar/a"}};
  // Letters are lowercased, other characters outside ASCII letters and digits become dashes, and
  // dashes at the ends are dropped. Runs inside are kept, so "--a--b--" gives a--b. When nothing
  // is left, as for a name wholly in Chinese, the word is change.
  for (const auto& [slug, expected] : cases) EXPECT_EQ(branch_slug(slug), expected) << slug;
}

TEST(SameWorktreeStatus, IgnoresTrailingBlanksAndEmptyLines) {
  EXPECT_TRUE(same_worktree_status(" M a.txt  \n\n?? b/\n", " M a.txt\r\n?? b/"));
  EXPECT_FALSE(same_worktree_status(" M a.txt\n", "M  a.txt\n"));
  // Leading blanks do count, because the first two columns hold the status codes: " M" is a change
  // in the working tree, "M " one in the index.
  EXPECT_FALSE(same_worktree_status(" M a.txt\n", "  M a.txt\n"));
  EXPECT_TRUE(same_worktree_status("", "\n  \n"));
}

}  // namespace
}  // namespace tolvar::agent::phases
