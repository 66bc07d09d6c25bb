/*
 * Checks the install command on three levels: the text composed for a pre-commit hook, the whole
 * command run against a throwaway home and repository, and the upward search for a git entry. The
 * fixture hands in the home directory and the program path, so the expected hook text stays fixed
 * wherever the test binary lies. Output, exit codes and the files on disk are compared together.
 * Where the command refuses or skips, the tests also check that nothing was created or changed,
 * which is as much a part of the contract as the message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "app/commands/install.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Holds the block for the program path `/opt/bin/tolvar`, so a test comparing against it must pass
// that same path. `|| exit $?` ends the hook with the status of the failed check, so the lines of
// an older hook below it do not run.
const std::string kBlock =
    "# tolvar pre-commit governance hook\n"
    "# Runs `tolvar ci --changed-only` on staged files before commit.\n"
    "# A security finding aborts the commit. Remove with:\n"
    "#   tolvar uninstall --base pre-commit\n"
    "/opt/bin/tolvar ci --changed-only || exit $?\n"
    "# end tolvar pre-commit governance hook\n";

// The block goes before the old body, so an `exit` or `exec` in that body cannot keep the check
// from running. The old interpreter line stays on top, since the kernel reads it only as the first
// line of the file.
TEST(PrecommitCompose, TheBlockAlwaysFollowsTheInterpreterLine) {
  struct Case {
    std::optional<std::string> old;
    // An empty value means there is nothing to write, because the hook already carries the block.
    // The last case shows that the opening marker line alone is enough for that.
    std::optional<std::string> expected;
  };
  // An absent hook and an empty one differ: the empty one counts as an old body, so a separating
  // newline follows the block. An interpreter line without a line end gets one. A lone `#` is not
  // `#!`, so it is kept as body under a default `#!/bin/sh`, with no newline added after it.
  const Case cases[] = {
      {std::nullopt, "#!/bin/sh\n" + kBlock},
      {"#!/bin/bash\nmake lint\nmake test\n", "#!/bin/bash\n" + kBlock + "\nmake lint\nmake test\n"},
      {"#!/usr/bin/env zsh", "#!/usr/bin/env zsh\n" + kBlock + "\n"},
      {"make lint\n", "#!/bin/sh\n" + kBlock + "\nmake lint\n"},
      {"", "#!/bin/sh\n" + kBlock + "\n"},
      {"#", "#!/bin/sh\n" + kBlock + "\n#"},
      {"#!/bin/sh\necho hi\n# tolvar pre-commit governance hook\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(compose_precommit_hook(c.old, "/opt/bin/tolvar"), c.expected) << *c.old;
}

TEST(PrecommitCompose, AProgramPathTheShellWouldSplitIsQuoted) {
  const auto hook = compose_precommit_hook(std::nullopt, "/home/a b/it's/tolvar");
  ASSERT_TRUE(hook);
  // In the shell this reads `'\''`: close the quote, add an escaped quote, open it again. The
  // newlines at both ends of the searched text pin the command to a line of its own.
  EXPECT_NE(hook->find("\n'/home/a b/it'\\''s/tolvar' ci --changed-only || exit $?\n"), std::string::npos) << *hook;
}

// Home and repository are siblings in one temporary directory, so neither contains the other. An
// empty `.git` directory is enough for the install, and home starts empty, which the skip tests
// rely on.
class InstallTest : public ::testing::Test {
 protected:
  // These tests pin the messages' English texts.
  test_support::ScopedLang english_{i18n::Lang::En};
  // The body runs after all members are built, so `dir_` can be used here although it is declared
  // further down.
  InstallTest() {
    fs::create_directories(home());
    fs::create_directories(repo() / ".git");
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path repo() const { return dir_.path() / "repo"; }
  fs::path hook() const { return repo() / ".git" / "hooks" / "pre-commit"; }

  // Clears both streams first, so a test that installs twice compares the output of the latest run
  // alone. The result is the exit code: 0 for installed or skipped, 1 for a refusal, 2 for an
  // unknown host. The root is passed on exactly as spelled.
  int install(const std::string& host, const fs::path& root) {
    out_.str("");
    err_.str("");
    return run_install({.host = host, .project_root = root}, out_, err_,
                       {.home = home(), .program = "/opt/bin/tolvar"});
  }

  TempDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(InstallTest, ClaudeCodeReportNamesTheSettingsAndHowToActivateTheHook) {
  ASSERT_EQ(install("claude-code", repo()), 0);
  const std::string report = out_.str();
  const std::string head = "[ok] Installed Tolvar PreToolUse hook for Claude Code.\n  \xE2\x86\x92 " +
                           (repo() / ".claude" / "settings.json").string() + "\n";
  EXPECT_EQ(report.substr(0, head.size()), head);
  // `head` ends with a newline, so its length is the offset where the third line starts, and this
  // finds where that line ends.
  const std::size_t third = report.find('\n', head.size());
  const std::string activation = report.substr(head.size(), third - head.size());
  EXPECT_NE(activation.find("TOLVAR_GOVERN_ROOT"), std::string::npos);
  // The export names the resolved path, while the settings path above is printed as given. The two
  // differ when the temporary directory is reached through a link.
  EXPECT_NE(activation.find("export TOLVAR_GOVERN_ROOT=" + fs::canonical(repo()).string()), std::string::npos);
  // Starts with a newline and is compared from just after the third line, so an empty line must
  // stand between them.
  const std::string next = "\nEvery Write/Edit tool call is checked. Only the irreversible-if-written\n";
  EXPECT_EQ(report.substr(third + 1, next.size()), next);
  EXPECT_TRUE(report.ends_with("\nTo remove: tolvar uninstall --base claude-code\n"));
  EXPECT_TRUE(fs::exists(repo() / ".claude" / "settings.json"));
}

TEST_F(InstallTest, ClaudeCodeInTheHomeDirectorySkipsAndCreatesNothing) {
  ASSERT_EQ(install("claude-code", home()), 0);
  EXPECT_EQ(out_.str(),
            "[skip] Not installing the Tolvar hook into the global ~/.claude \xE2\x80\x94 it would\n"
            "       govern ALL your projects and tools. Run `tolvar install` from inside\n"
            "       a specific project directory instead.\n");
  EXPECT_TRUE(fs::is_empty(home()));
}

// The home directory is compared by its real path: another spelling of it
// (a `.`, a `..` after a folder that does not exist yet, a link) is refused
// the same way, and nothing is created.
TEST_F(InstallTest, ClaudeCodeInTheHomeDirectorySpelledOtherwiseSkips) {
  fs::create_directory_symlink(home(), dir_.path() / "home-link");
  for (const fs::path& given : {home() / ".", fs::path(home().string() + "/./"), home() / "ghost" / "..",
                                dir_.path() / "home-link", dir_.path() / "home-link" / "new" / ".."}) {
    ASSERT_EQ(install("claude-code", given), 0) << given;
    EXPECT_EQ(out_.str().rfind("[skip] Not installing the Tolvar hook into the global ~/.claude", 0), 0u)
        << given << ": " << out_.str();
    // The link leads to the same directory, so a `ghost` or `new` folder made while resolving the
    // path would show up here as well.
    EXPECT_TRUE(fs::is_empty(home())) << given;
  }
  // A project below the home directory is installed as usual.
  ASSERT_EQ(install("claude-code", home() / "proj"), 0);
  // `proj` did not exist before, so the install has to create the project folder too.
  EXPECT_TRUE(fs::exists(home() / "proj" / ".claude" / "settings.json"));
}

TEST_F(InstallTest, ClaudeCodeRefusesAnInvalidSettingsFile) {
  write_file(repo() / ".claude" / "settings.json", "{oops");
  EXPECT_EQ(install("claude-code", repo()), 1);
  EXPECT_TRUE(err_.str().starts_with("Error: ")) << err_.str();
  EXPECT_NE(err_.str().find((repo() / ".claude" / "settings.json").string()), std::string::npos);
  // The broken file keeps its bytes, so the user can still repair it and loses no settings.
  EXPECT_EQ(read_file(repo() / ".claude" / "settings.json"), "{oops");
}

// The first run starts below the repository root and must walk up to `.git`, creating `hooks` on
// the way. The second finds the block in place, leaves the file alone and still prints the same
// report.
TEST_F(InstallTest, PrecommitFromASubdirectoryTwiceWritesOneExecutableBlock) {
  fs::create_directories(repo() / "src" / "deep");
  ASSERT_EQ(install("pre-commit", repo() / "src" / "deep"), 0);
  const std::string report =
      "[ok] Installed Tolvar pre-commit git hook.\n  \xE2\x86\x92 " + hook().string() +
      "\n\nEvery `git commit` will now run `tolvar ci --changed-only`\non the staged files. A security finding aborts "
      "the commit;\nstyle and hygiene advice is reported and lets it through.\n\nTo remove: tolvar uninstall --base "
      "pre-commit\n";
  EXPECT_EQ(out_.str(), report);
  EXPECT_EQ(read_file(hook()), "#!/bin/sh\n" + kBlock);
  EXPECT_EQ(fs::status(hook()).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  ASSERT_EQ(install("pre-commit", repo()), 0);
  EXPECT_EQ(out_.str(), report);
  EXPECT_EQ(read_file(hook()), "#!/bin/sh\n" + kBlock);
  EXPECT_EQ(err_.str(), "");
}

// Git ignores a hook without the execute bit. The block is written all the same and the exit code
// is 0, but stderr names the command to run, since the mode is the user's choice.
TEST_F(InstallTest, PrecommitWarnsWhenTheExistingHookCannotRun) {
  write_file(hook(), "#!/bin/sh\nmake lint\n");
  ::chmod(hook().c_str(), 0644);
  ASSERT_EQ(install("pre-commit", repo()), 0);
  EXPECT_EQ(read_file(hook()), "#!/bin/sh\n" + kBlock + "\nmake lint\n");
  EXPECT_NE(err_.str().find("chmod +x " + hook().string()), std::string::npos) << err_.str();
  EXPECT_EQ(fs::status(hook()).permissions() & fs::perms::all, static_cast<fs::perms>(0644));  // left as it was
}

TEST_F(InstallTest, PrecommitFailures) {
  const fs::path plain = dir_.path() / "plain";
  fs::create_directories(plain);
  // The tests' root is fenced off from the repository above it, as git
  // would see it: no hook is written there.
  EXPECT_EQ(install("pre-commit", plain), 1);
  EXPECT_EQ(err_.str(), "Error: Not a git repository (no .git directory at " + (plain / ".git").string() +
                            "). Run `git init` first.\n");

  // A linked worktree or submodule has a `.git` file instead of a directory. The search accepts it
  // as a git entry, so the failure comes later, when no hooks folder can be made below a file.
  const fs::path worktree = dir_.path() / "worktree";
  write_file(worktree / ".git", "gitdir: /elsewhere\n");
  EXPECT_EQ(install("pre-commit", worktree), 1);
  EXPECT_EQ(err_.str(), "Error: Not a directory\n");

  EXPECT_EQ(install("codex", repo()), 2);  // a usage error: the base named is not one it installs into
  EXPECT_EQ(err_.str(), "Error: Unknown install host 'codex'. Supported: `claude-code`, `pre-commit`.\n");
  // Host names are matched with their case.
  EXPECT_EQ(install("Claude-Code", repo()), 2);
}

TEST_F(InstallTest, PrecommitNeverWritesThroughALinkOrOverAnUnreadableHook) {
  const fs::path target = dir_.path() / "elsewhere.sh";
  write_file(target, "#!/bin/sh\necho mine\n");
  fs::create_directories(hook().parent_path());
  fs::create_symlink(target, hook());
  EXPECT_EQ(install("pre-commit", repo()), 1);
  EXPECT_NE(err_.str().find(hook().string()), std::string::npos) << err_.str();
  EXPECT_EQ(read_file(target), "#!/bin/sh\necho mine\n");

  // Removes the link and not its target. Otherwise the next write would go through it into
  // `elsewhere.sh`.
  fs::remove(hook());
  // The bytes `\xff\xfe` never occur in valid UTF-8, so this hook cannot be read as text and must
  // be left byte for byte.
  write_file(hook(), std::string("#!/bin/sh\n\xff\xfe binary\n"));
  EXPECT_EQ(install("pre-commit", repo()), 1);
  EXPECT_EQ(read_file(hook()), std::string("#!/bin/sh\n\xff\xfe binary\n"));

  // A linked hooks directory is not walked through either.
  fs::remove_all(hook().parent_path());
  fs::create_directories(dir_.path() / "shared-hooks");
  fs::create_directory_symlink(dir_.path() / "shared-hooks", hook().parent_path());
  EXPECT_EQ(install("pre-commit", repo()), 1);
  EXPECT_FALSE(fs::exists(dir_.path() / "shared-hooks" / "pre-commit"));
}

TEST(FindGitRoot, WalksUpToTheNearestGitEntry) {
  TempDir dir;
  fs::create_directories(dir.path() / "a" / ".git");
  write_file(dir.path() / "a" / "b" / ".git", "gitdir: x\n");
  fs::create_directories(dir.path() / "a" / "b" / "c");
  // The nearest entry wins over `a/.git`, and a `.git` file counts as much as a directory.
  EXPECT_EQ(find_git_root(dir.path() / "a" / "b" / "c"), dir.path() / "a" / "b");
  EXPECT_EQ(find_git_root(dir.path() / "a"), dir.path() / "a");
}

// A folder GIT_CEILING_DIRECTORIES lists is not climbed into, however it is
// spelled; the folder itself and those below it are still searched.
TEST(FindGitRoot, StopsBelowAFolderTheCeilingNames) {
  TempDir dir;
  fs::create_directories(dir.path() / ".git");
  fs::create_directories(dir.path() / "a" / "b" / "c");
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "a-link");
  // Without a ceiling the search reaches the top folder, so the empty results below are due to the
  // variable alone.
  EXPECT_EQ(find_git_root(dir.path() / "a" / "b"), dir.path());
  // The list is separated by colons. Relative or missing entries must not stop the later ones from
  // counting, and links, `..` and a trailing slash must all come down to the folder `a`.
  for (const std::string& ceiling : {(dir.path() / "a").string(), (dir.path() / "a").string() + "/",
                                     "relative:" + (dir.path() / "a-link").string(),
                                     "/nowhere:" + (dir.path() / "a" / "b" / "..").string()}) {
    test_support::ScopedEnv fence("GIT_CEILING_DIRECTORIES", ceiling.c_str());
    EXPECT_EQ(find_git_root(dir.path() / "a" / "b" / "c"), std::nullopt) << ceiling;
    EXPECT_EQ(find_git_root(dir.path() / "a"), dir.path()) << ceiling;  // the ceiling itself looks up one step
  }
  fs::create_directories(dir.path() / "a" / "b" / ".git");
  test_support::ScopedEnv fence("GIT_CEILING_DIRECTORIES", (dir.path() / "a").c_str());
  // `b` lies below the ceiling, so its entry is found before the search has to stop.
  EXPECT_EQ(find_git_root(dir.path() / "a" / "b" / "c"), dir.path() / "a" / "b");
}

}  // namespace
}  // namespace tolvar::app::commands
