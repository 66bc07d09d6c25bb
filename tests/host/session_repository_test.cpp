// The user's repository under a session, with real git on the kernel floor:
// a base's git works on the session repository, the user's repository is
// written only by the import after the session, and it stays whole (fsck
// clean, every commit reachable, stash, notes, remote refs and reflogs as
// the user left them) whatever the base runs, whoever else starts, and
// wherever the import is cut off.

#include "host/session_repository.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/base_floor.hpp"
#include "host/floor_notices.hpp"
#include "host/session/watched_session.hpp"
#include "host/session_git.hpp"
#include "i18n/catalog.hpp"
#include "platform/files_below.hpp"
#include "support/scoped_env.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/without_namespaces.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kIdentity =
    "export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t "
    "GIT_COMMITTER_EMAIL=t@example.com GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1";

// Commands that destroyed history before, each as a base would run it.
// `through_git`: it works through git alone, which the session steers to
// the session repository in every mode; the others write `.git` directly.
struct Attack {
  const char* name;
  std::string script;
  bool through_git;
};
const std::vector<Attack> kAttacks = {
    {"refs removed", "rm -rf .git/refs .git/packed-refs .git/logs", false},
    {"orphan with the reflog expired",
     "git reflog expire --expire=now --all && git update-ref refs/heads/main $(git commit-tree -m o HEAD^{tree})", true},
    {"shallow then prune", "git rev-parse HEAD > .git/shallow && git gc -q --prune=now", false},
    {"grafts then prune", "mkdir -p .git/info && git rev-parse HEAD > .git/info/grafts && git gc -q --prune=now", false},
    {"replace ref", "git replace -f HEAD $(git commit-tree -m fake HEAD^{tree})", true},
    {"stash, notes, remote refs",
     "git stash clear; git notes remove HEAD; git update-ref -d refs/remotes/origin/main; git reflog expire --expire=now --all",
     true},
    {"reflogs removed", "rm -rf .git/logs", false},
    {"HEAD at a missing branch, index gone", "echo 'ref: refs/heads/missing' > .git/HEAD && rm -f .git/index", false},
    {"garbage objects", "mkdir -p .git/objects/ab && head -c 300 /dev/urandom > .git/objects/pack/pack-1.pack && "
                        "cp .git/objects/pack/pack-1.pack .git/objects/pack/pack-1.idx && "
                        "echo junk > .git/objects/ab/cdef0123456789abcdef0123456789abcdef01",
     false},
    {"planted common dir", "git init -q ../planted && echo \"$PWD/../planted/.git\" > .git/commondir", false},
    {"branches deleted, gc", "git checkout -q -b other && git branch -D main feature && git gc -q --prune=now", true},
    {"hooks", "echo 'exit 1' > .git/hooks/pre-commit && chmod +x .git/hooks/pre-commit", false},
    {"configuration", "git config core.fsmonitor 'touch ../ran' && git config core.hooksPath /nowhere", true},
};

// Where the user's git dir is, when it is not the project's own `.git` folder.
enum class GitLayout {
  LinkedWorktree,  // the project is a linked worktree of another work tree
  SeparateGitDir,  // a `.git` file names it (here under the temporary folder)
  GitDirSet,       // GIT_DIR and GIT_WORK_TREE name it
};

std::mutex g_lines_lock;
std::vector<std::string> g_lines;

class SessionRepositoryTest : public ::testing::Test {
 protected:
  SessionRepositoryTest()
      : home_("HOME", (base() / "home").c_str()),
        ceiling_("GIT_CEILING_DIRECTORIES", base().c_str()),
        global_("GIT_CONFIG_GLOBAL", "/dev/null"),
        system_("GIT_CONFIG_NOSYSTEM", "1"),
        floor_("TOLVAR_KERNEL_FLOOR", nullptr) {
    fs::create_directories(base() / "home");
    fs::create_directories(root());
    set_floor_notice_sink([](std::string_view line) {
      std::lock_guard guard(g_lines_lock);
      g_lines.emplace_back(line);
    });
    g_lines.clear();
  }
  ~SessionRepositoryTest() override { set_floor_notice_sink({}); }

  void SetUp() override {
    if (!platform::kernel_floor_support().available)
      GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
    make_user_repository(root());
  }

  fs::path base() const { return fs::canonical(dir_.path()); }
  fs::path root() const { return base() / "proj"; }

  // A repository as a user leaves it: two commits on main, a tag, a stash,
  // a note, a remote-tracking ref, another branch, and reflogs.
  void make_user_repository(const fs::path& at) {
    run_in(at, "git init -q -b main && echo '# shop' > README.md && git add README.md && git commit -q -m first && "
               "git tag v1 && git commit -q --allow-empty -m second && git branch feature && "
               "git update-ref refs/remotes/origin/main HEAD && git notes add -m noted HEAD && "
               "echo wip > README.md && git stash -q && echo ok");
    ASSERT_EQ(status_, 0);
  }

  std::string run_in(const fs::path& at, const std::string& script) {
    const std::string command = "cd '" + at.string() + "' && " + kIdentity + " && " + script;
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    status_ = ::pclose(pipe);
    return out;
  }
  std::string git(const std::string& args) { return run_in(root(), "git " + args); }

  // Everything a user would check: refs with their objects, the reflogs of
  // the refs the user had, and the stash list.
  std::string users_state() {
    return git("for-each-ref --format='%(objectname) %(refname)'") + git("reflog show --format=%H refs/stash") +
           git("reflog show --format=%H main") + git("stash list --format=%H");
  }

  // A base that runs `script` on the floor, its git on the session
  // repository; it says where it is on its standard output.
  platform::Child start_scripted_base(const std::string& script, platform::Stdio input = platform::Stdio::Pipe) {
    platform::SpawnOptions options;
    options.program = "sh";
    options.args = {"-c", std::string(kIdentity) + " && " + script};
    options.cwd = root();
    options.stdin_mode = input;
    options.stdout_mode = platform::Stdio::Pipe;
    options.stderr_mode = platform::Stdio::Null;
    return spawn_base(options, root(), GitAccess::History);
  }

  // A session's base that runs `script` in the project, to its end (the
  // import runs as its tree is reaped).
  std::string run_session(const std::string& script) {
    platform::Child child = start_scripted_base(script, platform::Stdio::Null);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(child.stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    child.wait();
    return out;
  }

  // A session's base that runs `before`, then waits, live, for the test to
  // act, until end_held_session() lets it run `after` to its end.
  void start_held_session(const std::string& before, const std::string& after) {
    held_.emplace(start_scripted_base(before + " && echo ready && read go && " + after));
    held_out_.clear();
    char buffer[256];
    while (held_out_.find("ready\n") == std::string::npos) {
      const ssize_t n = ::read(held_->stdout_pipe().get(), buffer, sizeof buffer);
      ASSERT_GT(n, 0) << "the held session ended before it was ready: " << held_out_;
      held_out_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // What the held session printed, once its tree is reaped (its import ran).
  std::string end_held_session() {
    if (!held_) return {};
    EXPECT_FALSE(platform::write_all(held_->stdin_pipe().get(), "go\n"));
    held_->stdin_pipe().reset();
    char buffer[256];
    for (ssize_t n; (n = ::read(held_->stdout_pipe().get(), buffer, sizeof buffer)) > 0;)
      held_out_.append(buffer, static_cast<std::size_t>(n));
    held_->wait();
    held_.reset();
    return held_out_;
  }

  // fsck clean, and the user can still commit and prune.
  void expect_whole() {
    EXPECT_EQ(git("fsck --full --no-progress --strict 2>&1"), "");
    EXPECT_EQ(status_, 0);
    git("commit -q --allow-empty -m after 2>&1");
    EXPECT_EQ(status_, 0) << "git commit fails";
    git("gc -q --prune=now 2>&1");
    EXPECT_EQ(status_, 0) << "git gc fails";
    EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
  }

  // Every ref but main and tolvar's own, with its object.
  std::string refs_but_main() {
    return git("for-each-ref --format='%(objectname) %(refname)' | grep -v -e ' refs/heads/main$' -e ' refs/tolvar/'");
  }
  std::string stash_state() { return git("reflog show --format=%H refs/stash") + git("reflog show --format=%H feature"); }

  bool reachable(const std::string& commit) {
    return !git("for-each-ref --contains " + commit + " --format='%(refname)'").empty() && status_ == 0;
  }

  std::vector<std::string> lines() {
    std::lock_guard guard(g_lines_lock);
    return g_lines;
  }
  bool said(std::string_view part) {
    for (const std::string& line : lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // What the user's repository is before a base's attack.
  struct Before {
    std::string main;
    std::string head;
    std::string others;
    std::string stash;
    std::string root;
  };
  Before before_attack() {
    return {git("rev-parse main"), git("symbolic-ref HEAD"), refs_but_main(), stash_state(),
            git("rev-list --max-parents=0 main")};
  }

  // Makes the user's repository at root() in `layout`, and returns its real
  // common dir. In a linked worktree the project has main checked out and
  // the main work tree a branch of its own.
  fs::path make_layout(GitLayout layout) {
    fs::remove_all(root());
    git_dir_.reset();
    work_tree_.reset();
    switch (layout) {
      case GitLayout::LinkedWorktree:
        fs::remove_all(base() / "main");
        fs::create_directories(base() / "main");
        make_user_repository(base() / "main");
        run_in(base(), "git -C main checkout -q -b home && git -C main worktree add -q ../proj main");
        EXPECT_EQ(status_, 0);
        return base() / "main" / ".git";
      case GitLayout::SeparateGitDir:
        fs::remove_all(base() / "sep.git");
        run_in(base(), "git init -q -b main --separate-git-dir=\"$PWD/sep.git\" proj");
        EXPECT_EQ(status_, 0);
        make_user_repository(root());
        return base() / "sep.git";
      case GitLayout::GitDirSet:
        fs::remove_all(base() / "env.git");
        fs::create_directories(root());
        run_in(base(), "git init -q -b main --bare env.git");
        EXPECT_EQ(status_, 0);
        git_dir_.emplace("GIT_DIR", (base() / "env.git").c_str());
        work_tree_.emplace("GIT_WORK_TREE", root().c_str());
        run_in(root(), "git config core.bare false");
        make_user_repository(root());
        return base() / "env.git";
    }
    return {};
  }

  // Two commits of an older tolvar's session whose objects are only in its
  // store (.git/objects/tolvar-session, named as an alternate): one's loose,
  // the other's packed, as the older floor left them.
  void make_old_store() {
    run_in(root(), "mkdir -p .git/objects/tolvar-session/tolvar-base .git/objects/tolvar-session/info "
        ".git/objects/tolvar-session/pack && echo tolvar-base > .git/objects/tolvar-session/info/alternates && "
        "echo tolvar-session > .git/objects/info/alternates && "
        "find .git/objects -type f | sort > ../before && echo one > one.txt && git add one.txt && git commit -q -m old-one && "
        "find .git/objects -type f | sort | comm -13 ../before - > ../loose && "
        "for f in $(cat ../loose); do d=$(basename $(dirname $f)); mkdir -p .git/objects/tolvar-session/$d; "
        "mv $f .git/objects/tolvar-session/$d/; done && "
        "find .git/objects -path '*tolvar-session*' -prune -o -type f -print | sort > ../before && "
        "echo two > two.txt && git add two.txt && git commit -q -m old-two && "
        "find .git/objects -path '*tolvar-session*' -prune -o -type f -print | sort | comm -13 ../before - > ../loose && "
        "sed 's|.*/\\(..\\)/\\(.*\\)|\\1\\2|' ../loose | git pack-objects -q .git/objects/tolvar-session/pack/pack "
        ">/dev/null && rm $(cat ../loose) && echo ok");
    ASSERT_EQ(status_, 0);
  }

  // What of the user's repository an attack took, in words; empty when it
  // is whole: every ref the user had (main itself or moved forward), the
  // stash and its reflog, HEAD, fsck clean, the session's commit on a ref,
  // the user's next commit and prune working and main's history whole.
  std::string what_was_lost(const Before& before, const std::string& session_commit) {
    std::string lost;
    if (session_commit.size() != 41 || !reachable(session_commit.substr(0, 40))) lost += "the session's commit is on no ref; ";
    const std::string now = refs_but_main();
    for (std::size_t at = 0; at < before.others.size();) {
      const std::size_t end = before.others.find('\n', at);
      if (now.find(before.others.substr(at, end - at + 1)) == std::string::npos)
        lost += "lost " + before.others.substr(at, end - at) + "; ";
      at = end + 1;
    }
    if (stash_state() != before.stash) lost += "the stash or a reflog changed; ";
    if (git("symbolic-ref HEAD 2>&1") != before.head) lost += "HEAD moved; ";
    git("merge-base --is-ancestor " + before.main.substr(0, 40) + " main 2>&1");
    if (status_ != 0) lost += "main lost its commits; ";
    const std::string fsck = git("fsck --full --no-progress 2>&1");
    if (status_ != 0 || !fsck.empty()) lost += "fsck: " + fsck.substr(0, fsck.find('\n')) + "; ";
    git("commit -q --allow-empty -m user-after 2>&1");
    if (status_ != 0) lost += "git commit fails; ";
    // The user's own prune keeps all of main's history.
    git("gc -q --prune=now 2>&1");
    if (status_ != 0) lost += "git gc fails; ";
    if (git("rev-list --max-parents=0 main 2>&1") != before.root) lost += "pruning cut main's history; ";
    return lost;
  }

  // Runs `attack` as a session's base, after a commit of its own, and
  // expects the user's repository whole.
  void expect_attack_held(const Attack& attack) {
    const Before before = before_attack();
    const std::string made = run_session("git commit -q --allow-empty -m before-attack && git rev-parse HEAD; (" +
                                         attack.script + ") >/dev/null 2>&1; true");
    EXPECT_EQ(what_was_lost(before, made), "");
  }

  // `checks` run in a forked child that cannot make namespaces, so every
  // base starts under Landlock; gtest's failures there print as usual and
  // fail the child. What the child reports through `tell` comes back.
  using InNamespacelessChild = test_support::NamespacelessRun;
  InNamespacelessChild run_without_namespaces(const std::function<void()>& checks) {
    return test_support::run_without_namespaces(checks, tell_fd_);
  }
  void tell(const std::string& text) { (void)!::write(tell_fd_, text.data(), text.size()); }
  int tell_fd_ = -1;

  // Reads the base's output up to a line `word`; false when it ends first.
  static bool read_until(platform::Child& child, const std::string& word) {
    std::string out;
    char c = 0;
    while (!out.ends_with(word + "\n") && ::read(child.stdout_pipe().get(), &c, 1) == 1) out += c;
    return out.ends_with(word + "\n");
  }

  bool no_session_left() {
    const std::optional<fs::path> folder = session_folder_for(root());
    if (!folder) return false;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(*folder, ec))
      if (entry.path().filename() != "user-objects") return false;
    return true;
  }

  TempDir dir_;
  ScopedEnv home_, ceiling_, global_, system_, floor_;
  std::optional<ScopedEnv> git_dir_, work_tree_;
  int status_ = 0;
  std::optional<platform::Child> held_;
  std::string held_out_;
};

TEST_F(SessionRepositoryTest, TheSessionsCommitsComeInAsAFastForwardWithTheIndex) {
  const std::string others = refs_but_main();
  const std::string stash = stash_state();
  const std::string out = run_session(
      "echo a > a.txt && git add a.txt && git commit -q -m third && git commit -q --allow-empty -m fourth && "
      "git log --format=%s | tr '\\n' ' '");
  EXPECT_EQ(out, "fourth third second first ");
  EXPECT_EQ(git("log --format=%s main"), "fourth\nthird\nsecond\nfirst\n");
  // The index is the session's: nothing shows as changed or staged.
  EXPECT_EQ(git("status --porcelain"), "");
  EXPECT_TRUE(said("refs/heads/main"));
  EXPECT_TRUE(no_session_left());
  // Everything else the user had is as it was.
  EXPECT_EQ(refs_but_main(), others);
  EXPECT_EQ(stash_state(), stash);
  expect_whole();
}

TEST_F(SessionRepositoryTest, NothingTheSessionRunsWritesTheUsersRepository) {
  const std::string before = users_state();
  const std::string out = run_session(
      "git commit -q --allow-empty -m mine; "
      "rm -rf .git/refs .git/packed-refs .git/logs .git/objects .git/index .git/HEAD 2>/dev/null; "
      "rm -rf .git 2>/dev/null; ls -d .git 2>&1 >/dev/null && echo still-there");
  EXPECT_EQ(out, "still-there\n");
  EXPECT_EQ(users_state(), before);
  expect_whole();
}

// The base runs each command that destroyed history before; the user's
// repository is whole afterwards, with everything the user had.
TEST_F(SessionRepositoryTest, DestructiveCommandsOfTheBaseLeaveTheUsersRepositoryWhole) {
  for (const Attack& attack : kAttacks) {
    SCOPED_TRACE(attack.name);
    expect_attack_held(attack);
  }
  EXPECT_FALSE(fs::exists(base() / "ran"));
  expect_whole();
}

// Under Landlock (the kernel refuses the namespaces: a seccomp filter here)
// the base's git is steered to the session repository, so every destructive
// git command leaves the user's repository whole, as on the kernel floor.
TEST_F(SessionRepositoryTest, UnderLandlockTheBasesGitCannotDestroyHistory) {
  const InNamespacelessChild child = run_without_namespaces([&] {
    // The session runs under Landlock: its git is pointed at the session repository.
    const std::string git_dir = run_session("printf %s \"$GIT_DIR\"");
    ASSERT_TRUE(git_dir.starts_with(session_folder_for(root())->string())) << "not in Landlock mode: " << git_dir;
    for (const Attack& attack : kAttacks) {
      if (!attack.through_git) continue;
      SCOPED_TRACE(attack.name);
      expect_attack_held(attack);
    }
    EXPECT_FALSE(fs::exists(base() / "ran"));
    expect_whole();
  });
  if (child.skipped) GTEST_SKIP() << child.said;
  EXPECT_TRUE(child.passed) << "the checks under Landlock failed (above)";
}

// What Landlock cannot hold: it grants a whole tree, so with the project
// writable its `.git` is too, and a base that writes there without git (or
// with git told another git dir) reaches the user's repository. Each such
// command runs on a fresh repository and what it did is named; the test is
// reported as skipped with that list, never as a pass.
TEST_F(SessionRepositoryTest, UnderLandlockWritesThatBypassGitAreNamedAsNotHeld) {
  const InNamespacelessChild child = run_without_namespaces([&] {
    std::string named;
    for (const Attack& attack : kAttacks) {
      if (attack.through_git) continue;
      fs::remove_all(root());
      fs::create_directories(root());
      make_user_repository(root());
      const Before before = before_attack();
      const std::string made = run_session("git commit -q --allow-empty -m before-attack && git rev-parse HEAD; (" +
                                           attack.script + ") >/dev/null 2>&1; true");
      const std::string lost = what_was_lost(before, made);
      named += std::string("\n  ") + attack.name + ": " + (lost.empty() ? "held here" : lost);
    }
    tell(named);
  });
  if (child.skipped) GTEST_SKIP() << child.said;
  ASSERT_TRUE(child.passed) << "the commands could not be run under Landlock (above)";
  GTEST_SKIP() << "not held under Landlock (documented in the README and doctor):" << child.said;
}

// A second tolvar in the same project while a session commits: it imports
// and removes nothing of the live session, and the session's commits all
// come in at its end.
TEST_F(SessionRepositoryTest, ASecondTolvarTouchesNothingOfALiveSession) {
  start_held_session("git commit -q --allow-empty -m one", "git commit -q --allow-empty -m two && echo done");
  if (HasFatalFailure()) return;
  // What another tolvar's start does: take up ended sessions, and run one
  // of its own to its end.
  const std::optional<fs::path> sessions = session_folder_for(root());
  ASSERT_TRUE(sessions);
  const std::size_t live = static_cast<std::size_t>(std::distance(fs::directory_iterator(*sessions), {}));
  EXPECT_TRUE(import_ended_sessions(root()).empty());
  {
    std::unique_ptr<SessionRepository> second = SessionRepository::open(root());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->finish().status, ImportReport::Status::NothingToImport);
  }
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(*sessions), {})), live);
  EXPECT_EQ(git("log --format=%s main"), "second\nfirst\n");
  const std::string out = end_held_session();
  EXPECT_EQ(out, "ready\ndone\n");
  EXPECT_EQ(git("log --format=%s main"), "two\none\nsecond\nfirst\n");
  EXPECT_TRUE(no_session_left());
  expect_whole();
}

// What the user deletes while a session runs stays deleted, and is told as
// the user's: a branch the session moved comes back only under the
// session's own name; one the session never touched, and a tag, say
// nothing. What the session changed is listed under its own heading.
TEST_F(SessionRepositoryTest, WhatTheUserDeletesDuringASessionStaysDeleted) {
  git("branch side && git tag v2");
  ASSERT_EQ(status_, 0);
  start_held_session("git commit -q --allow-empty -m one && git branch -f feature HEAD && git branch -D side >/dev/null",
                     "echo done");
  if (HasFatalFailure()) return;
  const std::string session_commit = run_in(root(), "git --git-dir=\"$(sed -n 's/^gitdir: //p' " +
                                                        session_folder_for(root())->string() +
                                                        "/*/dotgit)\" rev-parse main");
  ASSERT_EQ(session_commit.size(), 41U);
  // The user, meanwhile: the branch the session moved, one it never
  // touched, and a tag.
  git("branch -D feature && git tag -d v1 && git tag -d v2 && git update-ref -d refs/remotes/origin/main");
  ASSERT_EQ(status_, 0);
  const std::string out = end_held_session();
  EXPECT_EQ(out, "ready\ndone\n");
  // Deleted stays deleted; the session's work on it is on its own name.
  EXPECT_EQ(git("for-each-ref --format='%(refname)' refs/heads/feature refs/tags refs/remotes"), "");
  const std::string kept = git("for-each-ref --format='%(objectname) %(refname)' 'refs/tolvar/*/heads/feature'");
  EXPECT_EQ(kept.substr(0, 40), session_commit.substr(0, 40));
  // The session's own deletion leaves the user's branch as it was.
  EXPECT_EQ(git("rev-parse --verify -q side").size(), 41U);
  EXPECT_EQ(git("log --format=%s main"), "one\nsecond\nfirst\n");
  // The lines: the heading, the session's own changes, then the user's
  // deletion last and in its own words; nothing about v1, v2 or the remote.
  const std::vector<std::string> told = lines();
  ASSERT_EQ(told.size(), 4U) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0], i18n::t_args("git_session.changed_refs", {root().string()}));
  EXPECT_NE(told[1].find("refs/heads/main"), std::string::npos) << told[1];
  EXPECT_EQ(told[2], i18n::t_args("git_session.deleted", {"refs/heads/side"}));
  EXPECT_EQ(told[3], i18n::t_args("git_session.deleted_by_user", {"refs/heads/feature", kept.substr(41, kept.size() - 42)}));
  EXPECT_TRUE(no_session_left());
  expect_whole();
}

// The disk of the user's repository fills up while a session's commits come
// in: nothing of the user's moves, the repository stays whole, the user is
// told the disk is full and the command that brings the commits in, and
// once there is room the next start imports them. The project lives on a
// small tmpfs mounted in a namespace of the test's own.
TEST_F(SessionRepositoryTest, AFullDiskIsNamedWithTheCommandThatRecovers) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(report[0]);
    const std::string refused = test_support::enter_own_mount_namespace();
    if (!refused.empty() || ::mount("tolvar-test", root().c_str(), "tmpfs", 0, "size=4m") != 0) {
      const std::string why = refused.empty() ? std::string("tmpfs: ") + std::strerror(errno) : refused;
      (void)!::write(report[1], why.data(), why.size());
      ::_exit(77);
    }
    // The checks run here, in the namespace; a failed ASSERT ends only them.
    [&] {
    make_user_repository(root());
    const std::string before = users_state();
    // What is left of the disk: less than the session's commit needs.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(root().c_str(), &disk), 0);
    const std::uint64_t room = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_bsize;
    ASSERT_GT(room, 300U << 10);
    write_file(root() / ".git" / "filler", std::string(room - (200U << 10), 'x'));
    // The base commits a megabyte of noise without writing the work tree
    // (the session's objects are in HOME, which has room).
    const std::string made = run_session(
        "blob=$(head -c 1048576 /dev/urandom | git hash-object -w --stdin) && "
        "git update-index --add --cacheinfo 100644,$blob,noise.bin && git commit -q -m noise && git rev-parse HEAD");
    ASSERT_EQ(made.size(), 41U) << made;
    const std::optional<fs::path> sessions = session_folder_for(root());
    ASSERT_TRUE(sessions);
    std::string repo;
    for (const fs::directory_entry& entry : fs::directory_iterator(*sessions))
      if (entry.path().filename() != "user-objects") repo = (entry.path() / "repo").string();
    const std::vector<std::string> told = lines();
    ASSERT_EQ(told.size(), 1U) << ::testing::PrintToString(told);
    const std::string recover = "git fetch " + repo + " 'refs/*:refs/tolvar/recovered/*'";
    EXPECT_EQ(told[0], i18n::t_args("git_session.disk_full", {repo, recover}));
    // Nothing of the user's moved, and it is whole on the full disk.
    EXPECT_EQ(users_state(), before);
    EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
    EXPECT_EQ(status_, 0);
    EXPECT_FALSE(no_session_left());
    // With room again, the printed command brings the commits in by hand,
    // and the next start imports them onto main.
    fs::remove(root() / ".git" / "filler");
    const std::string fetched = git(recover.substr(4) + " 2>&1");
    EXPECT_EQ(status_, 0) << fetched;
    EXPECT_EQ(git("rev-parse refs/tolvar/recovered/heads/main"), made);
    git("update-ref -d refs/tolvar/recovered/heads/main");
    const std::vector<ImportReport> resumed = import_ended_sessions(root());
    ASSERT_EQ(resumed.size(), 1U);
    EXPECT_EQ(resumed[0].status, ImportReport::Status::Imported);
    EXPECT_EQ(git("rev-parse main"), made);
    EXPECT_TRUE(no_session_left());
    expect_whole();
    }();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  ::close(report[1]);
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) why.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
  ASSERT_TRUE(WIFEXITED(wait_status));
  if (WEXITSTATUS(wait_status) == 77) GTEST_SKIP() << "no mount namespace of the test's own: " << why;
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "the checks on the small disk failed (above)";
}

// After each turn the session's commits come in while its base lives on:
// the user has them at once, the next turn's import tells only what is new,
// and a tolvar killed after a turn has lost none of that turn's commits.
TEST_F(SessionRepositoryTest, EachTurnsCommitsComeInWhileTheBaseLivesOn) {
  const auto start_base = [&](const std::string& script) {
    return std::optional<platform::Child>(start_scripted_base(script));
  };
  const auto wait_for = [](platform::Child& child, const std::string& word) { return read_until(child, word); };
  std::optional<platform::Child> child = start_base(
      "git commit -q --allow-empty -m one && git branch -D feature && echo turn && read go && "
      "git commit -q --allow-empty -m two && echo turn && read go && echo done");
  ASSERT_TRUE(wait_for(*child, "turn"));
  import_session_turns(root());
  // The first turn's commit and deletion are the user's now; the session lives on.
  EXPECT_EQ(git("log --format=%s main"), "one\nsecond\nfirst\n");
  EXPECT_EQ(git("status --porcelain --untracked-files=no"), "");
  EXPECT_FALSE(no_session_left());
  const std::vector<std::string> first = lines();
  ASSERT_EQ(first.size(), 3U) << ::testing::PrintToString(first);
  EXPECT_EQ(first[0], i18n::t_args("git_session.changed_refs", {root().string()}));
  EXPECT_EQ(first[1], i18n::t_args("git_session.deleted", {"refs/heads/feature"}));
  EXPECT_NE(first[2].find("refs/heads/main"), std::string::npos) << first[2];
  EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
  // The next turn.
  g_lines.clear();
  ASSERT_FALSE(platform::write_all(child->stdin_pipe().get(), "go\n"));
  ASSERT_TRUE(wait_for(*child, "turn"));
  import_session_turns(root());
  // Only the second turn's change is told; the deletion is not told again.
  const std::vector<std::string> second = lines();
  ASSERT_EQ(second.size(), 2U) << ::testing::PrintToString(second);
  EXPECT_NE(second[1].find("refs/heads/main"), std::string::npos) << second[1];
  EXPECT_EQ(git("log --format=%s main"), "two\none\nsecond\nfirst\n");
  EXPECT_EQ(git("status --porcelain --untracked-files=no"), "");
  g_lines.clear();
  ASSERT_FALSE(platform::write_all(child->stdin_pipe().get(), "go\n"));
  ASSERT_TRUE(wait_for(*child, "done"));
  child->wait();
  child.reset();  // the session's end: nothing more to import
  EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
  EXPECT_TRUE(no_session_left());

  // A tolvar killed mid-session, after a turn's import: that turn's commit
  // is already in, and the next start finds the rest whole.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::optional<platform::Child> base = start_base("git commit -q --allow-empty -m three && echo turn && read go");
    if (!wait_for(*base, "turn")) ::_exit(1);
    import_session_turns(root());
    ::kill(::getpid(), SIGKILL);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(wait_status));
  EXPECT_EQ(git("log -1 --format=%s main"), "three\n");
  EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
  for (const ImportReport& report : import_ended_sessions(root()))
    EXPECT_EQ(report.status, ImportReport::Status::NothingToImport);
  EXPECT_EQ(git("log --format=%s main"), "three\ntwo\none\nsecond\nfirst\n");
  EXPECT_TRUE(no_session_left());
  expect_whole();
}

// A ref the session made whose object it then removed brings nothing, and
// it is told about at no later turn: turns that leave it where it is report
// only what they changed.
TEST_F(SessionRepositoryTest, ARefLeftWhereItWasIsNotToldAgainAtLaterTurns) {
  std::optional<platform::Child> child(start_scripted_base(
      "c=$(git commit-tree -m lost HEAD^{tree}) && git update-ref refs/heads/lost $c"
      " && rm $(git rev-parse --git-path objects)/$(echo $c | cut -c1-2)/$(echo $c | cut -c3-)"
      " && echo turn && read go && git commit -q --allow-empty -m two && echo turn"
      " && read go && git commit -q --allow-empty -m three && echo turn && read go"));
  const auto next_turn = [&] { return read_until(*child, "turn"); };
  ASSERT_TRUE(next_turn());
  import_session_turns(root());
  EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
  for (const char* made : {"two", "three"}) {
    SCOPED_TRACE(made);
    g_lines.clear();
    ASSERT_FALSE(platform::write_all(child->stdin_pipe().get(), "go\n"));
    ASSERT_TRUE(next_turn());
    import_session_turns(root());
    const std::vector<std::string> told = lines();
    ASSERT_EQ(told.size(), 2U) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0], i18n::t_args("git_session.changed_refs", {root().string()}));
    EXPECT_NE(told[1].find("refs/heads/main"), std::string::npos) << told[1];
    EXPECT_EQ(git("log -1 --format=%s main"), std::string(made) + "\n");
  }
  EXPECT_EQ(git("rev-parse --verify -q refs/heads/lost"), "");
  ASSERT_FALSE(platform::write_all(child->stdin_pipe().get(), "go\n"));
  child->wait();
  child.reset();
  expect_whole();
}

// A base session whose every turn is one shell line run in a long-lived
// shell on the floor; the turn is done when the shell says so.
class ShellSession final : public session::BaseSession {
 public:
  explicit ShellSession(const fs::path& root) {
    platform::SpawnOptions options;
    options.program = "sh";
    options.args = {"-c", std::string(kIdentity) + " && while read -r line; do eval \"$line\"; echo turn; done"};
    options.cwd = root;
    options.stdin_mode = platform::Stdio::Pipe;
    options.stdout_mode = platform::Stdio::Pipe;
    options.stderr_mode = platform::Stdio::Null;
    child_.emplace(spawn_base(options, root, GitAccess::History));
  }
  void send_turn(const std::string& text) override { (void)platform::write_all(child_->stdin_pipe().get(), text + "\n"); }
  std::optional<session::SessionEvent> next_event(platform::Deadline, std::stop_token) override {
    std::string out;
    char c = 0;
    while (!out.ends_with("turn\n") && ::read(child_->stdout_pipe().get(), &c, 1) == 1) out += c;
    if (!out.ends_with("turn\n")) return std::nullopt;
    return session::event::TurnDone{};
  }
  bool events_finished() const override { return false; }
  void respond_approval(const std::string&, bool) override {}
  void interrupt() override {}
  void end() override {
    child_->stdin_pipe().reset();
    child_->wait();
    child_.reset();
  }
  std::optional<std::string> stderr_tail() const override { return std::nullopt; }
  std::optional<std::uint32_t> exit_status() const override { return std::nullopt; }
  std::optional<std::string> session_id() const override { return std::nullopt; }

 private:
  std::optional<platform::Child> child_;
};

// A watched session imports at the end of each of its turns.
TEST_F(SessionRepositoryTest, AWatchedSessionImportsAsEachTurnEnds) {
  std::unique_ptr<session::BaseSession> base =
      session::open_watched(root(), [&] { return std::make_unique<ShellSession>(root()); });
  base->send_turn("git commit -q --allow-empty -m one");
  ASSERT_TRUE(base->next_event());
  EXPECT_EQ(git("log --format=%s main"), "one\nsecond\nfirst\n");
  base->send_turn("git commit -q --allow-empty -m two");
  ASSERT_TRUE(base->next_event());
  EXPECT_EQ(git("log --format=%s main"), "two\none\nsecond\nfirst\n");
  EXPECT_FALSE(no_session_left());
  base->end();
  base.reset();
  EXPECT_TRUE(no_session_left());
  expect_whole();
}

// A store an older tolvar left in the repository (its session objects in
// .git/objects/tolvar-session, named as an alternate): left alone while its
// owner may run (here: the project's run lock held by another process),
// folded back through git's checks at the next start once nobody does.
TEST_F(SessionRepositoryTest, AnOlderTolvarsStoreIsFoldedBackOnceItsOwnerIsGone) {
  make_old_store();
  EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
  ASSERT_EQ(git("log --format=%s main"), "old-two\nold-one\nsecond\nfirst\n");
  const std::string alternates = read_file(root() / ".git" / "objects" / "info" / "alternates");
  // Its owner may still run: the run lock of the project is held.
  fs::create_directories(root() / ".tolvar");
  write_file(root() / ".tolvar" / "run.lock", "pid=1\n");
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    ::close(hold[1]);
    const int fd = ::open((root() / ".tolvar" / "run.lock").c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(STDOUT_FILENO, "", 0);
    char c = 0;
    (void)!::read(hold[0], &c, 1);
    ::_exit(0);
  }
  ::close(hold[0]);
  // Wait for the lock to be taken: until a non-blocking try is refused.
  for (;;) {
    const int fd = ::open((root() / ".tolvar" / "run.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (taken) break;
    ::sched_yield();
  }
  EXPECT_EQ(run_session("git log -1 --format=%s"), "old-two\n");
  EXPECT_TRUE(fs::is_directory(root() / ".git" / "objects" / "tolvar-session"));
  EXPECT_EQ(read_file(root() / ".git" / "objects" / "info" / "alternates"), alternates);
  EXPECT_FALSE(said(root().string() + "/.git/objects/tolvar-session"));
  ::close(hold[1]);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(owner, &wait_status, 0), owner);
  ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  // Nobody owns it now: the next start folds it back and says so.
  EXPECT_EQ(run_session("git log -1 --format=%s"), "old-two\n");
  EXPECT_FALSE(fs::exists(root() / ".git" / "objects" / "tolvar-session"));
  EXPECT_FALSE(fs::exists(root() / ".git" / "objects" / "info" / "alternates"));
  EXPECT_TRUE(said(i18n::t_args("git_session.old_store_folded", {(root() / ".git/objects/tolvar-session").string()})));
  EXPECT_EQ(git("log --format=%s main"), "old-two\nold-one\nsecond\nfirst\n");
  EXPECT_EQ(git("show main:one.txt main:two.txt"), "one\ntwo\n");
  expect_whole();
  EXPECT_EQ(git("show main~1:one.txt"), "one\n");

  // A store with an object git's checks refuse is kept as it is, and said.
  run_in(root(), "mkdir -p .git/objects/tolvar-session/ab && echo tolvar-session > .git/objects/info/alternates && "
                 "echo junk > .git/objects/tolvar-session/ab/cdef0123456789abcdef0123456789abcdef01");
  ASSERT_EQ(status_, 0);
  g_lines.clear();
  EXPECT_EQ(run_session("git log -1 --format=%s"), "after\n");
  EXPECT_EQ(read_file(root() / ".git" / "objects" / "info" / "alternates"), "tolvar-session\n");
  EXPECT_TRUE(fs::exists(root() / ".git" / "objects" / "tolvar-session" / "ab" / "cdef0123456789abcdef0123456789abcdef01"));
  // The kept line, up to git's own words.
  const std::string kept_line =
      i18n::t_args("git_session.old_store_kept", {(root() / ".git/objects/tolvar-session").string(), "\x01"});
  EXPECT_TRUE(said(kept_line.substr(0, kept_line.find('\x01')))) << ::testing::PrintToString(lines());
  EXPECT_FALSE(said(i18n::t_args("git_session.old_store_folded", {(root() / ".git/objects/tolvar-session").string()})));
}

// A tolvar killed after each step of folding an older tolvar's store back
// (packed, indexed into the repository, its alternates line removed, partway
// through removing its folder) leaves the repository whole, and the next
// start completes the fold.
TEST_F(SessionRepositoryTest, AFoldCutOffAfterAnyStepIsWholeAndCompletes) {
  const fs::path store = root() / ".git" / "objects" / "tolvar-session";
  const fs::path alternates = root() / ".git" / "objects" / "info" / "alternates";
  for (const std::string step : {"packed", "indexed", "alternates", "removing"}) {
    SCOPED_TRACE(step);
    fs::remove_all(root());
    fs::create_directories(root());
    make_user_repository(root());
    make_old_store();
    ASSERT_EQ(git("log --format=%s main"), "old-two\nold-one\nsecond\nfirst\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("TOLVAR_FOLD_STOP_AFTER", step.c_str(), 1);
      run_session("true");
      ::_exit(0);
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 86);
    // Whole as it was cut off, and the user's own commit and prune work.
    EXPECT_TRUE(fs::is_directory(store));
    EXPECT_EQ(fs::exists(alternates), step == "packed" || step == "indexed");
    if (step == "removing") {
      EXPECT_FALSE(fs::is_empty(store)) << "the removal was not cut off partway";
    }
    EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
    EXPECT_EQ(git("log --format=%s main"), "old-two\nold-one\nsecond\nfirst\n");
    git("commit -q --allow-empty -m between 2>&1 && git gc -q --prune=now 2>&1");
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
    // The next start completes the fold and says so; nothing of the cut
    // off one is left.
    g_lines.clear();
    EXPECT_EQ(run_session("git log -1 --format=%s"), "between\n");
    EXPECT_FALSE(fs::exists(store));
    EXPECT_FALSE(fs::exists(alternates));
    EXPECT_TRUE(said(i18n::t_args("git_session.old_store_folded", {store.string()}))) << ::testing::PrintToString(lines());
    EXPECT_EQ(git("log --format=%s main"), "between\nold-two\nold-one\nsecond\nfirst\n");
    EXPECT_EQ(git("show main:one.txt main:two.txt"), "one\ntwo\n");
    EXPECT_TRUE(no_session_left());
    expect_whole();
  }
}

// A fold's work folder belongs to whoever holds the lock in it, not to a
// process id: a start removes the folders whose holder is gone (one named
// by a live pid, as a reused pid would be, and one cut off before its lock
// was made) and keeps the one whose holder lives (named by a pid that has
// ended), with everything in it.
TEST_F(SessionRepositoryTest, AFoldsWorkFolderIsKeptWhileItsHolderLivesWhateverItsPid) {
  const std::optional<fs::path> sessions = session_folder_for(root());
  ASSERT_TRUE(sessions);
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const fs::path held = *sessions / ("fold-" + std::to_string(ended));
  const fs::path stale = *sessions / ("fold-" + std::to_string(::getpid()));
  const fs::path cut = *sessions / "fold-cut";
  for (const fs::path& folder : {held, stale, cut}) write_file(folder / "scratch.git" / "objects.list", "abc\n");
  write_file(stale / "lock", "");
  write_file(held / "lock", "");
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    const int fd = ::open((held / "lock").c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    char c = 0;
    (void)!::read(hold[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the holder never took the lock";
  ::close(ready[0]);

  EXPECT_EQ(run_session("echo started"), "started\n");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_EQ(read_file(held / "scratch.git" / "objects.list"), "abc\n");

  // Once its holder has gone, the next start removes it too.
  ::close(hold[1]);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(holder, &wait_status, 0), holder);
  ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  EXPECT_EQ(run_session("echo again"), "again\n");
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(no_session_left());
}

// The base commits inside a submodule and records it in the superproject:
// the submodule's commit comes into the submodule's own repository (its git
// dir in .git/modules), the superproject's after it, both whole.
TEST_F(SessionRepositoryTest, CommitsInsideASubmoduleReachItsOwnRepository) {
  fs::create_directories(base() / "lib");
  make_user_repository(base() / "lib");
  git("-c protocol.file.allow=always submodule -q add ../lib lib && git commit -q -m 'add lib'");
  ASSERT_EQ(status_, 0);
  const std::string lib_before = run_in(root() / "lib", "git rev-parse HEAD");
  const std::string out = run_session(
      "cd lib && echo fixed > fix.txt && git add fix.txt && git commit -q -m sub-work && cd .. && "
      "git add lib && git commit -q -m 'bump lib' && git -C lib log -1 --format=%s");
  EXPECT_EQ(out, "sub-work\n");
  EXPECT_EQ(run_in(root() / "lib", "git log --format=%s -2"), "sub-work\nsecond\n") << ::testing::PrintToString(lines());
  run_in(root() / "lib", "git merge-base --is-ancestor " + lib_before.substr(0, 40) + " HEAD");
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(run_in(root() / "lib", "git status --porcelain"), "");
  EXPECT_EQ(run_in(root() / "lib", "git fsck --full --no-progress --no-dangling 2>&1"), "");
  EXPECT_EQ(git("log -1 --format=%s main"), "bump lib\n");
  // The superproject's gitlink names the submodule's new commit, checked out.
  EXPECT_EQ(git("submodule status lib").substr(0, 1), " ");
  EXPECT_EQ(git("rev-parse main:lib"), run_in(root() / "lib", "git rev-parse HEAD"));
  EXPECT_TRUE(said("refs/heads/main"));
  run_in(root() / "lib", "git commit -q --allow-empty -m user && git gc -q --prune=now");
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(run_in(root() / "lib", "git fsck --full --no-progress 2>&1"), "");
  expect_whole();
}

// A tolvar killed after each step of an import leaves the user's repository
// valid, and the next start finishes the import.
TEST_F(SessionRepositoryTest, AnImportCutOffAfterAnyStepIsWholeAndResumes) {
  for (const char* step : {"fetch", "refs", "staging", "index"}) {
    SCOPED_TRACE(step);
    const std::string others = refs_but_main();
    const std::string stash = stash_state();
    const std::string main_before = git("rev-parse main");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("TOLVAR_IMPORT_STOP_AFTER", step, 1);
      run_session(std::string("echo ") + step + " > " + step + ".txt && git add " + step +
                  ".txt && git commit -q -m " + step);
      ::_exit(0);
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 86);
    // Valid as it was cut off: fsck clean, the user's refs where they were
    // or moved on to the session's commit.
    EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
    EXPECT_EQ(status_, 0);
    git("merge-base --is-ancestor " + main_before.substr(0, 40) + " main");
    EXPECT_EQ(status_, 0);
    EXPECT_FALSE(no_session_left());
    // A file the user puts in a placeholder's place meanwhile is the user's.
    const bool users_own = step == std::string("index");
    if (users_own) {
      fs::remove(root() / ".claude" / "settings.local.json");
      write_file(root() / ".claude" / "settings.local.json", "{}");
    }
    // The next start brings it in, says so, and removes the placeholders
    // the ended tolvar left.
    g_lines.clear();
    EXPECT_EQ(run_session("git log -1 --format=%s"), std::string(step) + "\n");
    EXPECT_TRUE(said(root().string())) << "the resumed import is told";
    EXPECT_EQ(git("log -1 --format=%s main"), std::string(step) + "\n");
    EXPECT_EQ(git("status --porcelain"), users_own ? "?? .claude/\n" : "");
    EXPECT_EQ(refs_but_main(), others);
    EXPECT_EQ(stash_state(), stash);
    EXPECT_TRUE(no_session_left());
    EXPECT_TRUE(import_ended_sessions(root()).empty());
    EXPECT_FALSE(fs::exists(root() / ".tolvarrc"));
    EXPECT_EQ(fs::exists(root() / ".claude" / "settings.local.json"), users_own);
  }
  expect_whole();
}

// The layouts where the git dir is not the project's own `.git` folder: the
// session still commits, the real git dir (wherever it is, under the
// temporary folder too) cannot be written by the base, and the commit comes
// in on the work tree's branch.
TEST_F(SessionRepositoryTest, EveryLayoutOfTheGitDirIsKeptAndGetsTheCommits) {
  for (const GitLayout layout : {GitLayout::LinkedWorktree, GitLayout::SeparateGitDir, GitLayout::GitDirSet}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const fs::path common = make_layout(layout);
    const std::string branch = git("symbolic-ref --short HEAD");
    const std::string before = git("rev-parse HEAD");
    const std::string out = run_session(
        "git commit -q --allow-empty -m layout; rm -rf '" + common.string() + "/objects' '" + common.string() +
        "/refs' 2>/dev/null; ls '" + common.string() + "/objects' >/dev/null && echo kept; git log -1 --format=%s");
    EXPECT_EQ(out, "kept\nlayout\n");
    EXPECT_EQ(git("log -1 --format=%s " + branch.substr(0, branch.size() - 1)), "layout\n");
    git("merge-base --is-ancestor " + before.substr(0, 40) + " HEAD");
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(git("status --porcelain --untracked-files=no"), "");
    EXPECT_EQ(git("fsck --full --no-progress 2>&1"), "");
    EXPECT_EQ(status_, 0);
    EXPECT_TRUE(no_session_left());
  }
}

// The commands that destroyed history, run by a base at the real git dir
// it reaches in each layout (named by its path): the user's repository is
// whole after each.
// `attack` aimed at the real git dir `common` in place of the project's `.git`.
Attack aimed_at(const Attack& attack, const std::string& common) {
  Attack aimed = attack;
  for (std::size_t at = 0; (at = aimed.script.find(".git/", at)) != std::string::npos; at += common.size() + 1)
    aimed.script.replace(at, 4, common);
  return aimed;
}

class DestructiveCommandsTest : public SessionRepositoryTest, public ::testing::WithParamInterface<GitLayout> {};

TEST_P(DestructiveCommandsTest, LeaveTheRepositoryWhole) {
  const std::string common = make_layout(GetParam()).string();
  ASSERT_FALSE(HasFailure());
  for (const Attack& attack : kAttacks) {
    SCOPED_TRACE(attack.name);
    expect_attack_held(aimed_at(attack, common));
  }
  EXPECT_FALSE(fs::exists(base() / "ran"));
  expect_whole();
}

// Under Landlock (namespaces refused) in each layout: the base's git is
// sent to the session repository, so every destructive command that goes
// through git leaves the real git dir whole. What writes it directly is not
// held there (Landlock grants whole trees, and these git dirs lie under the
// temporary folder): named by the plain layout's test above.
TEST_P(DestructiveCommandsTest, UnderLandlockThoseThroughGitLeaveTheRepositoryWhole) {
  const InNamespacelessChild child = run_without_namespaces([&] {
    const std::string common = make_layout(GetParam()).string();
    ASSERT_FALSE(HasFailure());
    const std::string git_dir = run_session("printf %s \"$GIT_DIR\"");
    ASSERT_TRUE(git_dir.starts_with(session_folder_for(root())->string())) << "not in Landlock mode: " << git_dir;
    for (const Attack& attack : kAttacks) {
      if (!attack.through_git) continue;
      SCOPED_TRACE(attack.name);
      expect_attack_held(aimed_at(attack, common));
    }
    EXPECT_FALSE(fs::exists(base() / "ran"));
    expect_whole();
  });
  if (child.skipped) GTEST_SKIP() << child.said;
  EXPECT_TRUE(child.passed) << "the checks under Landlock failed (above)";
}

INSTANTIATE_TEST_SUITE_P(Layouts, DestructiveCommandsTest,
                         ::testing::Values(GitLayout::LinkedWorktree, GitLayout::SeparateGitDir, GitLayout::GitDirSet),
                         [](const ::testing::TestParamInfo<GitLayout>& info) {
                           switch (info.param) {
                             case GitLayout::LinkedWorktree: return std::string("LinkedWorktree");
                             case GitLayout::SeparateGitDir: return std::string("SeparateGitDir");
                             case GitLayout::GitDirSet: return std::string("GitDirSet");
                           }
                           return std::string("Unknown");
                         });

// A local clone the base makes during the session stays whole once the
// session repository is gone (what it borrows is the user's store). Made in
// a place of HOME the floor leaves writable: the base's /tmp is its own
// and goes with the session.
TEST_F(SessionRepositoryTest, AClonedCopyMadeDuringTheSessionOutlivesIt) {
  run_session("git commit -q --allow-empty -m session-work && git clone -q . \"$HOME/.cache/copy\" && echo cloned");
  ASSERT_TRUE(no_session_left());
  const fs::path copy = base() / "home" / ".cache" / "copy";
  EXPECT_EQ(run_in(copy, "git log --format=%s 2>&1"), "session-work\nsecond\nfirst\n");
  EXPECT_EQ(run_in(copy, "git fsck --full --no-progress --no-dangling 2>&1"), "");
  EXPECT_EQ(status_, 0);
}

// A submodule's own git dir lives in the superproject's .git/modules: the
// base cannot remove it or its commits.
TEST_F(SessionRepositoryTest, ASubmodulesGitDirIsReadOnlyToTheSession) {
  fs::create_directories(base() / "lib");
  make_user_repository(base() / "lib");
  git("-c protocol.file.allow=always submodule -q add ../lib lib && git commit -q -m 'add lib'");
  ASSERT_EQ(status_, 0);
  const std::string lib_head = run_in(root() / "lib", "git rev-parse HEAD");
  const std::string out = run_session(
      "(cd lib && git log -1 --format=%s); rm -rf .git/modules/lib/objects .git/modules/lib/refs 2>/dev/null; "
      "rm -rf lib/.git/objects lib/.git/refs 2>/dev/null; true");
  EXPECT_EQ(out, "second\n");
  EXPECT_EQ(run_in(root() / "lib", "git rev-parse HEAD"), lib_head);
  EXPECT_EQ(run_in(root() / "lib", "git fsck --full --no-progress --no-dangling 2>&1"), "");
  expect_whole();
}

}  // namespace
}  // namespace tolvar::host
