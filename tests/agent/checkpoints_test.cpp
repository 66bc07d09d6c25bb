#include "agent/quality/checkpoints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "agent/phases/git.hpp"
#include "agent/phases/shadow_checkpoints.hpp"
#include "host/base_floor.hpp"
#include "platform/read_only_floor.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Each test has its own project, home and global git configuration, so
// nothing of the machine's git set-up takes part.
class Checkpoints : public ::testing::Test {
 protected:
  Checkpoints()
      : global_config_(dir_.path() / "gitconfig"),
        home_("HOME", (dir_.path() / "home").c_str()),
        global_("GIT_CONFIG_GLOBAL", global_config_.c_str()),
        nosystem_("GIT_CONFIG_NOSYSTEM", "1") {
    fs::create_directories(dir_.path() / "home");
    fs::create_directories(root());
    write_file(global_config_, "");
  }

  fs::path root() const { return dir_.path() / "project"; }

  // Runs git in `dir` (the project's own repository, not the shadow one).
  void git_in(const fs::path& dir, const std::vector<std::string>& args) {
    const auto result = phases::git_command(dir, args);
    ASSERT_TRUE(result) << "git did not start";
    ASSERT_EQ(result->exit_code, 0) << result->err;
  }

  void init_project_repo(const fs::path& dir) {
    git_in(dir, {"init", "-q", "-b", "main"});
    git_in(dir, {"config", "user.email", "dev@example.test"});
    git_in(dir, {"config", "user.name", "Dev"});
  }

  // Makes the project a repository with one commit holding `files`.
  void commit_project(const std::map<std::string, std::string>& files) {
    init_project_repo(root());
    std::vector<std::string> add = {"add", "--"};
    for (const auto& [file, text] : files) {
      write_file(root() / file, text);
      add.push_back(file);
    }
    git_in(root(), add);
    git_in(root(), {"-c", "commit.gpgsign=false", "commit", "-q", "-m", "first"});
  }

  // The paths held by the shadow repository's HEAD commit.
  std::set<std::string> checkpoint_files() {
    const auto tree = checkpoint_git(root(), {"ls-tree", "-r", "--name-only", "HEAD"});
    EXPECT_TRUE(tree && tree->exit_code == 0);
    std::set<std::string> files;
    if (!tree) return files;
    std::size_t pos = 0;
    while (pos < tree->out.size()) {
      const std::size_t end = std::min(tree->out.find('\n', pos), tree->out.size());
      if (end > pos) files.insert(tree->out.substr(pos, end - pos));
      pos = end + 1;
    }
    return files;
  }

  TempDir dir_;
  fs::path global_config_;
  ScopedEnv home_;
  ScopedEnv global_;
  ScopedEnv nosystem_;
};

// Every file under a directory with its bytes, so any change inside shows.
std::map<std::string, std::string> snapshot_tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    files[name] = entry.is_regular_file() ? read_file(entry.path()) : std::string("<dir>");
  }
  return files;
}

TEST_F(Checkpoints, FirstCheckpointCreatesTheRepositoryAndIsListed) {
  write_file(root() / "app.js", "console.log(1);\n");
  EXPECT_FALSE(has_checkpoint_repo(root()));
  EXPECT_TRUE(list_checkpoints(root(), 50).empty());

  const auto hash = create_checkpoint(root(), "phase: backend");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(has_checkpoint_repo(root()));
  EXPECT_TRUE(fs::is_regular_file(checkpoint_repo_dir(root()) / "HEAD"));
  EXPECT_EQ(read_file(checkpoint_repo_dir(root()) / "info" / "exclude"),
            "/.git/\nnode_modules/\ntarget/\ndist/\nbuild/\n.next/\n.nuxt/\n.output/\n.venv/\n__pycache__/\n"
            ".tolvar/\n*.log");

  const auto entries = list_checkpoints(root(), 50);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].short_hash, *hash);
  EXPECT_EQ(entries[0].subject, "phase: backend");
  // Strict ISO 8601 with an offset, e.g. 2024-05-01T12:00:00+02:00.
  EXPECT_EQ(entries[0].committed_at.size(), 25u) << entries[0].committed_at;
  EXPECT_EQ(entries[0].committed_at[10], 'T');
  EXPECT_EQ(checkpoint_files(), (std::set<std::string>{"app.js"}));
  EXPECT_EQ(checkpoint_head_short(root()), hash);
}

TEST_F(Checkpoints, TheExcludeFileIsWrittenOnlyWhenTheRepositoryIsCreated) {
  ASSERT_TRUE(ensure_checkpoint_repo(root()));
  const fs::path exclude = checkpoint_repo_dir(root()) / "info" / "exclude";
  write_file(exclude, "mine\n");
  EXPECT_TRUE(ensure_checkpoint_repo(root()));
  ASSERT_TRUE(create_checkpoint(root(), "again"));
  EXPECT_EQ(read_file(exclude), "mine\n");
}

TEST_F(Checkpoints, CreateAlwaysCommitsEvenWithoutChanges) {
  write_file(root() / "a.txt", "a\n");
  const auto first = create_checkpoint(root(), "one");
  const auto second = create_checkpoint(root(), "two");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);

  const auto entries = list_checkpoints(root(), 50);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].subject, "two");
  EXPECT_EQ(entries[1].subject, "one");
  EXPECT_EQ(list_checkpoints(root(), 1).size(), 1u);
}

TEST_F(Checkpoints, EmptyWorkTreeStillGetsACheckpoint) {
  const auto hash = create_checkpoint(root(), "empty");
  ASSERT_TRUE(hash);
  EXPECT_TRUE(checkpoint_files().empty());
}

TEST_F(Checkpoints, IfChangedCommitsOnlyWhenTheTreeDiffers) {
  write_file(root() / "a.txt", "a\n");
  EXPECT_TRUE(checkpoint_if_changed(root(), "phase: research"));
  EXPECT_FALSE(checkpoint_if_changed(root(), "phase: research"));

  write_file(root() / "a.txt", "changed\n");
  EXPECT_TRUE(checkpoint_if_changed(root(), "edit"));
  fs::remove(root() / "a.txt");
  EXPECT_TRUE(checkpoint_if_changed(root(), "removal"));
  EXPECT_TRUE(checkpoint_files().empty());

  // A change only in excluded places is no change.
  write_file(root() / "node_modules" / "dep" / "index.js", "x\n");
  write_file(root() / "server.log", "log\n");
  EXPECT_FALSE(checkpoint_if_changed(root(), "deps only"));
  EXPECT_EQ(list_checkpoints(root(), 50).size(), 3u);
}

TEST_F(Checkpoints, LabelHoldingTheFieldSeparatorIsListedWhole) {
  const std::string label = "phase: a\x1f" "b\x1f" "c";
  ASSERT_TRUE(create_checkpoint(root(), label));
  const auto entries = list_checkpoints(root(), 50);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].subject, label);
}

TEST_F(Checkpoints, StagingTakesIgnoredFilesAndLeavesTheExcludedOnes) {
  struct Case {
    const char* path;
    bool captured;
  };
  const Case cases[] = {
      {".env", true},  // named by the project's .gitignore
      {".gitignore", true},
      {"src/app.ts", true},
      {"node_modules/dep/index.js", false},
      {"web/node_modules/dep/index.js", false},
      {"target/debug/app", false},
      {"crates/x/target/out.o", false},
      {"dist/main.js", false},
      {"web/dist/main.js", false},
      {"build/out.o", false},
      {"web/build/out.o", false},
      {".next/cache.json", false},
      {"web/.next/cache.json", true},
      {".nuxt/x.js", false},
      {".output/x.js", false},
      {".venv/lib/site.py", false},
      {"api/.venv/lib/site.py", true},
      {"__pycache__/m.pyc", false},
      {"api/__pycache__/m.pyc", false},
      {".tolvar/workflow-state.json", false},
      {"pkg/.tolvar/notes.json", false},
      {"server.log", false},
      {"logs/server.log", true},
  };
  write_file(root() / ".gitignore", ".env\nlogs/\n");
  for (const auto& c : cases)
    if (std::string_view(c.path) != ".gitignore") write_file(root() / c.path, "content\n");
  init_project_repo(root());

  ASSERT_TRUE(create_checkpoint(root(), "all"));
  const auto files = checkpoint_files();
  for (const auto& c : cases) EXPECT_EQ(files.count(c.path) == 1, c.captured) << c.path;
  for (const auto& file : files) EXPECT_EQ(file.find(".git/"), std::string::npos) << file;
}

// While a tool runs on the floor, absent governance files are stood in for
// by empty placeholders; a checkpoint taken then holds the files the user
// has, never those stand-ins.
TEST_F(Checkpoints, TheFloorsPlaceholdersAreNotCaptured) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  write_file(root() / ".claude" / "settings.json", "{\"hooks\":{}}\n");
  write_file(root() / "src" / "app.ts", "export const x = 1;\n");
  init_project_repo(root());
  platform::SpawnOptions options;
  options.program = "true";
  const host::ProjectToolWatch held = host::put_on_project_floor(options, root());
  ASSERT_TRUE(host::is_floor_placeholder(root() / ".tolvarrc"));
  ASSERT_TRUE(create_checkpoint(root(), "during a session"));
  const auto files = checkpoint_files();
  EXPECT_EQ(files.count("src/app.ts"), 1u);
  EXPECT_EQ(files.count(".claude/settings.json"), 1u);  // the user's own
  EXPECT_EQ(files.count(".tolvarrc"), 0u);
  EXPECT_EQ(files.count(".claude/settings.local.json"), 0u);
}

TEST_F(Checkpoints, NestedRepositoryWithoutACommitGivesNoCheckpoint) {
  write_file(root() / "a.txt", "a\n");
  fs::create_directories(root() / "vendor-lib");
  init_project_repo(root() / "vendor-lib");
  write_file(root() / "vendor-lib" / "lib.c", "int x;\n");

  EXPECT_FALSE(create_checkpoint(root(), "one"));
  EXPECT_FALSE(checkpoint_if_changed(root(), "two"));
  EXPECT_FALSE(has_checkpoint_repo(root()));
  EXPECT_TRUE(list_checkpoints(root(), 50).empty());

  // Once it has a commit it is recorded as a link to that commit, never its .git.
  git_in(root() / "vendor-lib", {"add", "lib.c"});
  git_in(root() / "vendor-lib", {"-c", "commit.gpgsign=false", "commit", "-q", "-m", "init"});
  ASSERT_TRUE(create_checkpoint(root(), "three"));
  EXPECT_EQ(checkpoint_files(), (std::set<std::string>{"a.txt", "vendor-lib"}));
}

TEST_F(Checkpoints, AFailedCommitIsNoCheckpoint) {
  const auto first = create_checkpoint(root(), "one");
  ASSERT_TRUE(first);
  // git refuses an empty message: no new checkpoint, so no hash (not the old HEAD's).
  EXPECT_FALSE(create_checkpoint(root(), ""));
  EXPECT_EQ(list_checkpoints(root(), 50).size(), 1u);
}

TEST_F(Checkpoints, CommitsDespiteSigningHooksAndNoIdentityInTheUsersConfig) {
  write_file(dir_.path() / "hooks" / "pre-commit", "#!/bin/sh\nexit 1\n");
  fs::permissions(dir_.path() / "hooks" / "pre-commit", fs::perms::owner_all);
  write_file(global_config_, "[commit]\n\tgpgsign = true\n"
                             "[gpg]\n\tprogram = " + (dir_.path() / "no-such-gpg").string() + "\n"
                             "[user]\n\tuseConfigOnly = true\n"
                             "[core]\n\thooksPath = " + (dir_.path() / "hooks").string() + "\n");
  ScopedEnv no_author("GIT_AUTHOR_NAME", nullptr);
  ScopedEnv no_committer("GIT_COMMITTER_NAME", nullptr);
  ScopedEnv no_email("EMAIL", nullptr);
  write_file(root() / "a.txt", "a\n");

  EXPECT_TRUE(create_checkpoint(root(), "signed?"));
  write_file(root() / "a.txt", "b\n");
  EXPECT_TRUE(checkpoint_if_changed(root(), "again"));
  const auto author = checkpoint_git(root(), {"log", "-1", "--pretty=%an <%ae>|%cn <%ce>"});
  ASSERT_TRUE(author);
  EXPECT_EQ(author->out, "Tolvar <tolvar@localhost>|Tolvar <tolvar@localhost>\n");
}

TEST_F(Checkpoints, TheProjectsOwnRepositoryIsNeverTouched) {
  init_project_repo(root());
  write_file(root() / "README.md", "hello\n");
  git_in(root(), {"add", "README.md"});
  git_in(root(), {"-c", "commit.gpgsign=false", "commit", "-q", "-m", "first"});
  write_file(root() / "README.md", "hello again\n");
  write_file(root() / "new.txt", "untracked\n");
  git_in(root(), {"add", "new.txt"});
  const auto before = snapshot_tree(root() / ".git");

  ASSERT_TRUE(create_checkpoint(root(), "one"));
  write_file(root() / "other.txt", "x\n");
  ASSERT_TRUE(checkpoint_if_changed(root(), "two"));
  EXPECT_EQ(list_checkpoints(root(), 50).size(), 2u);
  EXPECT_TRUE(has_checkpoint_repo(root()));

  EXPECT_EQ(snapshot_tree(root() / ".git"), before);
}

// The type of every object the shadow repository keeps loose (one file each).
std::multiset<std::string> loose_object_types(const fs::path& root) {
  std::multiset<std::string> types;
  for (const auto& folder : fs::directory_iterator(checkpoint_repo_dir(root) / "objects")) {
    const std::string prefix = folder.path().filename().string();
    if (prefix.size() != 2 || !folder.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      const auto type = checkpoint_git(root, {"cat-file", "-t", prefix + file.path().filename().string()});
      types.insert(type && type->exit_code == 0 ? type->out : "unreadable");
    }
  }
  return types;
}

// The first checkpoint of a committed project takes HEAD's objects from the
// project's repository (its history stays out) and stores every file as the
// work tree has it: changed, staged and untracked ones alike, none as a
// loose object of its own.
TEST_F(Checkpoints, TheFirstCheckpointOfACommittedProjectStartsFromItsHead) {
  init_project_repo(root());
  write_file(root() / "kept.txt", "same\n");
  write_file(root() / "changed.txt", "old\n");
  write_file(root() / "dist" / "bundle.js", "tracked output\n");
  git_in(root(), {"add", "--", "kept.txt", "changed.txt", "dist/bundle.js"});
  git_in(root(), {"-c", "commit.gpgsign=false", "commit", "-q", "-m", "first"});
  write_file(root() / "kept.txt", "same\n");
  write_file(root() / "changed.txt", "new\n");
  write_file(root() / "staged.txt", "staged\n");
  git_in(root(), {"add", "staged.txt"});
  write_file(root() / "untracked.txt", "loose\n");
  const auto before = snapshot_tree(root() / ".git");

  ASSERT_TRUE(create_checkpoint(root(), "one"));
  EXPECT_EQ(checkpoint_files(), (std::set<std::string>{"changed.txt", "kept.txt", "staged.txt", "untracked.txt"}));
  const auto changed = checkpoint_git(root(), {"show", "HEAD:changed.txt"});
  ASSERT_TRUE(changed && changed->exit_code == 0);
  EXPECT_EQ(changed->out, "new\n");
  const auto head = phases::git_command(root(), {"rev-parse", "HEAD"});
  ASSERT_TRUE(head && head->exit_code == 0);
  const std::string commit = head->out.substr(0, head->out.find_last_not_of("\n ") + 1);
  const auto seeded = checkpoint_git(root(), {"cat-file", "-e", commit});
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->exit_code, 0) << "the project's HEAD was not copied";
  EXPECT_EQ(list_checkpoints(root(), 50).size(), 1u);
  EXPECT_EQ(loose_object_types(root()).count("blob\n"), 0u);
  EXPECT_EQ(snapshot_tree(root() / ".git"), before);

  // Later checkpoints go on from there as usual.
  write_file(root() / "kept.txt", "edited\n");
  ASSERT_TRUE(checkpoint_if_changed(root(), "two"));
  const auto kept = checkpoint_git(root(), {"show", "HEAD:kept.txt"});
  ASSERT_TRUE(kept && kept->exit_code == 0);
  EXPECT_EQ(kept->out, "edited\n");
}

// The first checkpoint of a committed project may start from the project's
// own index (so that staging reads only the files whose status changed), but
// it must store the work tree as the shadow repository's git reads it all
// the same: never an entry the project's git was told to trust without
// looking, one outside its checkout, one its settings convert on check-in,
// nor one from an index this git cannot read.
struct ProjectIndexCase {
  std::string name;
  // Run in the committed project (holding a.txt "one\n" and b.txt "keep\n"),
  // given a git that runs there.
  using Git = std::function<void(const std::vector<std::string>&)>;
  std::function<void(const Git&, const fs::path&)> arrange;
  std::map<std::string, std::string> stored;  // what the checkpoint must hold
};

// Makes `file` an hour old: an index written after that records it as
// settled, so git trusts its status without reading it again.
void settle(const fs::path& file) {
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
}

// Commits `files` as they are now, settled.
void commit_settled(const ProjectIndexCase::Git& git, const fs::path& root, const std::vector<std::string>& files) {
  std::vector<std::string> add = {"add", "-f", "--"};
  for (const std::string& file : files) {
    settle(root / file);
    add.push_back(file);
  }
  git(add);
  git({"-c", "commit.gpgsign=false", "commit", "-q", "--allow-empty", "-m", "settled"});
}

// The output of a git run in the shadow repository, trimmed.
std::string shadow_out(const fs::path& root, const std::vector<std::string>& args) {
  const auto outcome = checkpoint_git(root, args);
  EXPECT_TRUE(outcome && outcome->exit_code == 0) << (outcome ? outcome->err : "git did not start");
  if (!outcome) return {};
  std::string out = outcome->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The tree a staging of the whole work tree into an empty index gives: what
// the first checkpoint must hold, however it got there.
std::string fully_staged_tree(const fs::path& root) {
  fs::remove(checkpoint_repo_dir(root) / "index");
  const auto staged = checkpoint_add_pathspecs(root);
  if (!staged || staged->exit_code != 0) return "staging failed";
  return shadow_out(root, {"write-tree"});
}

class FirstCheckpointFromTheProjectsIndex : public Checkpoints,
                                            public ::testing::WithParamInterface<ProjectIndexCase> {};

TEST_P(FirstCheckpointFromTheProjectsIndex, StoresTheWorkTreeAsItIs) {
  init_project_repo(root());
  write_file(root() / "a.txt", "one\n");
  write_file(root() / "b.txt", "keep\n");
  git_in(root(), {"add", "a.txt", "b.txt"});
  git_in(root(), {"-c", "commit.gpgsign=false", "commit", "-q", "-m", "first"});
  GetParam().arrange([&](const std::vector<std::string>& args) { git_in(root(), args); }, root());

  ASSERT_TRUE(create_checkpoint(root(), "one"));
  std::map<std::string, std::string> stored;
  for (const std::string& file : checkpoint_files()) {
    const auto shown = checkpoint_git(root(), {"show", "HEAD:" + file});
    ASSERT_TRUE(shown && shown->exit_code == 0) << file;
    stored[file] = shown->out;
  }
  EXPECT_EQ(stored, GetParam().stored);
  EXPECT_EQ(shadow_out(root(), {"rev-parse", "HEAD^{tree}"}), fully_staged_tree(root()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstCheckpointFromTheProjectsIndex,
    ::testing::Values(
        ProjectIndexCase{"APlainIndex",
                         [](const ProjectIndexCase::Git&, const fs::path& root) {
                           write_file(root / "a.txt", "two\n");  // same size, at once
                           write_file(root / "c.txt", "new\n");
                         },
                         {{"a.txt", "two\n"}, {"b.txt", "keep\n"}, {"c.txt", "new\n"}}},
        ProjectIndexCase{"AnEntryTakenAsUnchanged",
                         [](const ProjectIndexCase::Git& git, const fs::path& root) {
                           commit_settled(git, root, {"a.txt"});
                           git({"update-index", "--assume-unchanged", "a.txt"});
                           write_file(root / "a.txt", "edited\n");
                         },
                         {{"a.txt", "edited\n"}, {"b.txt", "keep\n"}}},
        ProjectIndexCase{"AnEntryOutsideTheCheckout",
                         [](const ProjectIndexCase::Git& git, const fs::path& root) {
                           git({"update-index", "--skip-worktree", "a.txt"});
                           fs::remove(root / "a.txt");
                         },
                         {{"b.txt", "keep\n"}}},
        ProjectIndexCase{"LineEndingsConvertedOnCheckIn",
                         [](const ProjectIndexCase::Git& git, const fs::path& root) {
                           git({"config", "core.autocrlf", "true"});
                           write_file(root / "b.txt", "crlf\r\n");
                           commit_settled(git, root, {"b.txt"});
                         },
                         {{"a.txt", "one\n"}, {"b.txt", "crlf\r\n"}}},
        ProjectIndexCase{"ASplitIndex",
                         [](const ProjectIndexCase::Git& git, const fs::path& root) {
                           git({"update-index", "--split-index"});
                           write_file(root / "b.txt", "moved\n");
                         },
                         {{"a.txt", "one\n"}, {"b.txt", "moved\n"}}},
        ProjectIndexCase{"ATrackedFileUnderAnExclude",
                         [](const ProjectIndexCase::Git& git, const fs::path& root) {
                           write_file(root / "build" / "out.js", "built\n");
                           write_file(root / "run.log", "log\n");
                           commit_settled(git, root, {"build/out.js", "run.log"});
                         },
                         {{"a.txt", "one\n"}, {"b.txt", "keep\n"}}},
        ProjectIndexCase{"TrackedFilesUnderNestedExcludes",
                         [](const ProjectIndexCase::Git& git, const fs::path& root) {
                           write_file(root / "src" / "node_modules" / "dep.js", "dep\n");
                           write_file(root / "lib" / "__pycache__" / "m.pyc", "pyc\n");
                           write_file(root / "docs" / "notes.log", "kept: only top-level logs are left out\n");
                           write_file(root / "buildings" / "plan.txt", "not a build folder\n");
                           commit_settled(git, root,
                                          {"src/node_modules/dep.js", "lib/__pycache__/m.pyc", "docs/notes.log",
                                           "buildings/plan.txt"});
                         },
                         {{"a.txt", "one\n"},
                          {"b.txt", "keep\n"},
                          {"buildings/plan.txt", "not a build folder\n"},
                          {"docs/notes.log", "kept: only top-level logs are left out\n"}}}),
    [](const ::testing::TestParamInfo<ProjectIndexCase>& info) { return info.param.name; });

// Without a repository of its own the first checkpoint still writes its
// files into one pack, which leaves a large tree nothing to repack.
TEST_F(Checkpoints, TheFirstCheckpointStoresItsFilesPacked) {
  for (int i = 0; i < 40; ++i)
    write_file(root() / "src" / ("f" + std::to_string(i) + ".c"), "int v" + std::to_string(i) + ";\n");
  ASSERT_TRUE(create_checkpoint(root(), "one"));
  EXPECT_EQ(checkpoint_files().size(), 40u);
  EXPECT_EQ(loose_object_types(root()).count("blob\n"), 0u);
  const auto file = checkpoint_git(root(), {"show", "HEAD:src/f7.c"});
  ASSERT_TRUE(file && file->exit_code == 0);
  EXPECT_EQ(file->out, "int v7;\n");
}

// A first checkpoint stopped after it took the project's index, before its
// copy of HEAD was made and before anything was committed, leaves that index
// behind; it names an object only the project's repository holds (a change
// staged there). The next first checkpoint is still made, whole.
TEST_F(Checkpoints, AFirstCheckpointStoppedAfterTakingTheProjectsIndexIsMadeOnTheNextRun) {
  commit_project({{"a.txt", "one\n"}});
  write_file(root() / "staged.txt", "staged only\n");
  settle(root() / "staged.txt");
  git_in(root(), {"add", "staged.txt"});
  ASSERT_TRUE(ensure_checkpoint_repo(root()));
  fs::copy_file(root() / ".git" / "index", checkpoint_repo_dir(root()) / "index");

  ASSERT_TRUE(create_checkpoint(root(), "one"));
  EXPECT_EQ(checkpoint_files(), (std::set<std::string>{"a.txt", "staged.txt"}));
  EXPECT_EQ(shadow_out(root(), {"show", "HEAD:staged.txt"}), "staged only");
  EXPECT_EQ(shadow_out(root(), {"rev-parse", "HEAD^{tree}"}), fully_staged_tree(root()));
}

// The run's baseline holds the tree the run starts from: taken beside the
// making of a new run branch (which changes no file), and after going back
// to a run branch that already holds HEAD (which may change files).
TEST_F(Checkpoints, TheRunBaselineHoldsTheTreeTheRunStartsFrom) {
  commit_project({{"app.js", "v1\n"}});
  const auto store = phases::shadow_checkpoints();

  const auto made = phases::isolate_run_branch(root(), "demo", store);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->branch, "tolvar/demo");
  EXPECT_EQ(made->base_branch, "main");
  EXPECT_EQ(phases::current_branch(root()), "tolvar/demo");
  ASSERT_EQ(list_checkpoints(root(), 50).size(), 1u);
  EXPECT_EQ(list_checkpoints(root(), 50)[0].subject, "run-baseline: demo");
  EXPECT_EQ(shadow_out(root(), {"show", "HEAD:app.js"}), "v1");

  // The run commits on its branch and leaves a checkpoint; the user goes
  // back to their branch, whose files are the older ones.
  write_file(root() / "app.js", "v2\n");
  git_in(root(), {"-c", "commit.gpgsign=false", "commit", "-q", "-am", "run"});
  ASSERT_TRUE(create_checkpoint(root(), "phase: backend"));
  git_in(root(), {"switch", "-q", "main"});
  ASSERT_EQ(read_file(root() / "app.js"), "v1\n");

  EXPECT_FALSE(phases::isolate_run_branch(root(), "demo", store));
  EXPECT_EQ(phases::current_branch(root()), "tolvar/demo");
  const auto entries = list_checkpoints(root(), 50);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].subject, "run-baseline: demo");
  EXPECT_EQ(shadow_out(root(), {"show", "HEAD:app.js"}), "v2");
}

// With changes of the user's in the work tree no branch is made, and the
// baseline (taken beside that look) holds the changes.
TEST_F(Checkpoints, TheRunBaselineBesideTheLookForChangesHoldsThem) {
  commit_project({{"app.js", "v1\n"}});
  write_file(root() / "app.js", "mine\n");
  write_file(root() / "notes.txt", "draft\n");

  EXPECT_FALSE(phases::isolate_run_branch(root(), "demo", phases::shadow_checkpoints()));
  EXPECT_EQ(phases::current_branch(root()), "main");
  EXPECT_EQ(shadow_out(root(), {"show", "HEAD:app.js"}), "mine");
  EXPECT_EQ(shadow_out(root(), {"show", "HEAD:notes.txt"}), "draft");
  EXPECT_EQ(shadow_out(root(), {"rev-parse", "HEAD^{tree}"}), fully_staged_tree(root()));
}

TEST_F(Checkpoints, GitVariablesInOurEnvironmentDoNotRedirectTheShadowRepository) {
  // As inside a git hook: variables pointing at the project's repository.
  init_project_repo(root());
  write_file(root() / "README.md", "hello\n");
  git_in(root(), {"add", "README.md"});
  git_in(root(), {"-c", "commit.gpgsign=false", "commit", "-q", "-m", "first"});
  write_file(root() / "extra.txt", "x\n");
  const auto before = snapshot_tree(root() / ".git");

  ScopedEnv git_dir("GIT_DIR", (root() / ".git").c_str());
  ScopedEnv index("GIT_INDEX_FILE", (root() / ".git" / "index").c_str());
  ScopedEnv objects("GIT_OBJECT_DIRECTORY", (root() / ".git" / "objects").c_str());
  ASSERT_TRUE(create_checkpoint(root(), "inside a hook"));
  EXPECT_EQ(checkpoint_files(), (std::set<std::string>{"README.md", "extra.txt"}));
  EXPECT_EQ(snapshot_tree(root() / ".git"), before);
}

TEST_F(Checkpoints, WorksFromASubdirectoryAndWithARelativeRoot) {
  write_file(root() / "top.txt", "top\n");
  write_file(root() / "sub" / "inner.txt", "inner\n");
  const fs::path previous = fs::current_path();
  fs::current_path(root() / "sub");
  const auto absolute = create_checkpoint(root(), "absolute");
  const auto relative = create_checkpoint("..", "relative");
  const auto listed = list_checkpoints("..", 50);
  fs::current_path(previous);

  ASSERT_TRUE(absolute);
  ASSERT_TRUE(relative);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(checkpoint_files(), (std::set<std::string>{"sub/inner.txt", "top.txt"}));
}

TEST_F(Checkpoints, WithoutGitNothingIsMade) {
  write_file(root() / "a.txt", "a\n");
  ScopedEnv path("PATH", (dir_.path() / "home").c_str());

  EXPECT_FALSE(has_checkpoint_repo(root()));
  EXPECT_FALSE(ensure_checkpoint_repo(root()));
  EXPECT_FALSE(create_checkpoint(root(), "one"));
  EXPECT_FALSE(checkpoint_if_changed(root(), "two"));
  EXPECT_TRUE(list_checkpoints(root(), 50).empty());
  EXPECT_FALSE(checkpoint_git(root(), {"status"}));
  EXPECT_TRUE(fs::is_empty(checkpoint_repo_dir(root())));
}

TEST_F(Checkpoints, AShadowRepositoryThatIsASymbolicLinkIsNotUsed) {
  // A checked-out project could carry the link; it points at another repository.
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  init_project_repo(elsewhere);
  const auto before = snapshot_tree(elsewhere);
  fs::create_directories(root() / ".tolvar");
  fs::create_directory_symlink(elsewhere / ".git", checkpoint_repo_dir(root()));
  write_file(root() / "a.txt", "a\n");

  EXPECT_FALSE(ensure_checkpoint_repo(root()));
  EXPECT_FALSE(create_checkpoint(root(), "one"));
  EXPECT_FALSE(has_checkpoint_repo(root()));
  EXPECT_TRUE(list_checkpoints(root(), 50).empty());
  EXPECT_EQ(snapshot_tree(elsewhere), before);
}

TEST_F(Checkpoints, AnExcludeFileLinkIsReplacedNotWrittenThrough) {
  const fs::path victim = dir_.path() / "victim.txt";
  write_file(victim, "keep me\n");
  const fs::path info = checkpoint_repo_dir(root()) / "info";
  fs::create_directories(info);
  fs::create_symlink(victim, info / "exclude");

  ASSERT_TRUE(ensure_checkpoint_repo(root()));
  EXPECT_EQ(read_file(victim), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(info / "exclude"));
  EXPECT_TRUE(read_file(info / "exclude").starts_with("/.git/\n"));
}

// States of the shadow repository that its refs and objects can be found in:
// loose, refs packed, objects packed too.
struct RepositoryState {
  const char* name;
  std::vector<std::vector<std::string>> git_steps;
};

class CheckpointRepositoryStates : public Checkpoints, public ::testing::WithParamInterface<RepositoryState> {};

TEST_P(CheckpointRepositoryStates, NamesParentsAndSkipsAsGitSeesTheRepository) {
  write_file(root() / "a.txt", "a\n");
  const auto first = create_checkpoint(root(), "one");
  ASSERT_TRUE(first);
  for (const auto& step : GetParam().git_steps) shadow_out(root(), step);
  const std::string first_full = shadow_out(root(), {"rev-parse", "HEAD"});

  EXPECT_EQ(checkpoint_head_short(root()), shadow_out(root(), {"rev-parse", "--short", "HEAD"}));
  EXPECT_TRUE(has_checkpoint_repo(root()));
  // Unchanged: nothing made, HEAD stays.
  EXPECT_FALSE(checkpoint_if_changed(root(), "same"));
  EXPECT_EQ(shadow_out(root(), {"rev-parse", "HEAD"}), first_full);

  write_file(root() / "a.txt", "b\n");
  const auto second = checkpoint_if_changed(root(), "two");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, shadow_out(root(), {"rev-parse", "--short", "HEAD"}));
  EXPECT_EQ(shadow_out(root(), {"rev-parse", "HEAD^"}), first_full);
  EXPECT_EQ(shadow_out(root(), {"show", "HEAD:a.txt"}), "b");
  // The shadow index holds what was staged.
  EXPECT_EQ(shadow_out(root(), {"diff", "--cached", "--name-only", "HEAD"}), "");
  EXPECT_EQ(checkpoint_head_short(root()), second);
}

INSTANTIATE_TEST_SUITE_P(
    States, CheckpointRepositoryStates,
    ::testing::Values(RepositoryState{"loose", {}}, RepositoryState{"refs_packed", {{"pack-refs", "--all"}}},
                      RepositoryState{"objects_packed", {{"gc", "--quiet"}}},
                      RepositoryState{"detached_head", {{"checkout", "-q", "--detach"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Checkpoints, LabelsAreKeptAsGitCommitKeepsThem) {
  const char* labels[] = {"phase: backend", "trailing  \t", "two\n\n\nparagraphs  \nend\n\n", "\n\nleading lines",
                          "auto: 回滚到 abc 前的现场"};
  for (const char* label : labels) {
    ASSERT_TRUE(create_checkpoint(root(), label)) << label;
    const std::string ours = shadow_out(root(), {"log", "-1", "--format=%B"});
    ASSERT_TRUE(checkpoint_git(root(), {"-c", "user.email=t@example.test", "-c", "user.name=T", "commit", "-q",
                                        "--allow-empty", "-m", label}));
    EXPECT_EQ(ours, shadow_out(root(), {"log", "-1", "--format=%B"})) << label;
  }
  // A label of white space alone is no label: no checkpoint.
  const std::string head = shadow_out(root(), {"rev-parse", "HEAD"});
  EXPECT_FALSE(create_checkpoint(root(), " \n\t\n"));
  EXPECT_EQ(shadow_out(root(), {"rev-parse", "HEAD"}), head);
}

TEST_F(Checkpoints, AnIndexFileNamedInOurEnvironmentIsNotTheOneStaged) {
  init_project_repo(root());
  write_file(root() / "a.txt", "a\n");
  const fs::path elsewhere = dir_.path() / "other-index";
  ScopedEnv index("GIT_INDEX_FILE", elsewhere.c_str());
  ASSERT_TRUE(create_checkpoint(root(), "one"));
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::is_regular_file(checkpoint_repo_dir(root()) / "index"));
  EXPECT_EQ(checkpoint_files(), (std::set<std::string>{"a.txt"}));
}

TEST_F(Checkpoints, RunBaselineThroughTheBoundStore) {
  write_file(root() / "a.txt", "a\n");
  const auto store = phases::shadow_checkpoints();
  phases::ensure_run_baseline(root(), "shop", store);
  phases::ensure_run_baseline(root(), "shop", store);
  auto entries = list_checkpoints(root(), 50);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].subject, "run-baseline: shop");

  // Once another checkpoint is on top, the next run takes a fresh baseline.
  ASSERT_TRUE(create_checkpoint(root(), "phase: backend"));
  phases::ensure_run_baseline(root(), "shop", store);
  entries = list_checkpoints(root(), 50);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].subject, "run-baseline: shop");

  const auto bound = store.list(root(), 50);
  ASSERT_EQ(bound.size(), 3u);
  EXPECT_EQ(bound[1].message, "phase: backend");
  EXPECT_EQ(bound[1].short_hash, entries[1].short_hash);
  EXPECT_EQ(bound[1].time, entries[1].committed_at);
  EXPECT_EQ(store.head_short(root()), entries[0].short_hash);
}

}  // namespace
}  // namespace tolvar::agent::quality
