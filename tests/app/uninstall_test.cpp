/*
 * Checks that uninstalling undoes an install: the pre-commit block is cut out of a hook, the
 * global directories and program files to delete are chosen, and the full command asks, removes
 * and reports. The tests work on temporary trees, and environment values come from a map instead
 * of the process. The full command runs through a fixture whose closures stand in for the
 * environment, the running executable, the question and npm, and record what was asked and called.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <sstream>

#include "app/commands/claude_hooks.hpp"
#include "app/commands/install.hpp"
#include "app/commands/uninstall.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The block has to match what the remover looks for: it starts at the first marker line and ends
// at the "# end" line, including that line's newline. The cases below glue user lines directly
// before and after it.
const std::string kUninstallBlock =
    "# tolvar pre-commit governance hook\n"
    "# Runs `tolvar ci --changed-only` on staged files before commit.\n"
    "# A governance violation aborts the commit. Remove with:\n"
    "#   tolvar uninstall --host pre-commit\n"
    "/opt/bin/tolvar ci --changed-only || exit $?\n"
    "# end tolvar pre-commit governance hook\n";

// Runs the test body from `dir`, restoring the previous directory after.
class ScopedCwd {
 public:
  // The old directory is read in the initializer list, before the body changes it. A missing `dir`
  // throws here, and the test fails early.
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() {
    // The error_code overload does not throw if the old directory has gone. An exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::current_path(old_, ec);
  }
  // A copy would restore the directory a second time, possibly in the middle of another test's
  // scope.
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  fs::path old_;
};

using Env = std::map<std::string, std::string>;
// The returned function owns its map, so it may outlive the call that built it.
std::function<std::optional<std::string>(const char*)> env_of(Env env) {
  return [env = std::move(env)](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    // An unlisted name gives nullopt, while {"HOME", ""} gives an empty string. The tests need
    // this difference between unset and empty.
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(RemovePrecommitBlock, RestoresTheUsersLinesOrDeletesOurOwnFile) {
  struct Case {
    std::string before;
    std::optional<std::string> after;  // none: the file is gone
  };
  // In the first case the blank line after the block goes with it, so "make lint" directly follows
  // the shebang. A file left with just a shebang or blank lines is deleted. A file without the
  // block keeps its bytes, even its trailing blank line. In the last case the leading blank lines
  // are dropped and "tail" gains a newline.
  const Case cases[] = {
      {"#!/bin/bash\n" + kUninstallBlock + "\nmake lint\n", "#!/bin/bash\nmake lint\n"},
      {"#!/bin/sh\n" + kUninstallBlock, std::nullopt},
      {"#!/bin/sh\n" + kUninstallBlock + "\n\n", std::nullopt},
      {kUninstallBlock, std::nullopt},
      // The end marker deleted by hand: everything from the start marker goes.
      {"#!/bin/sh\nfirst\n# tolvar pre-commit governance hook\nx ci --changed-only\nmine\n", "#!/bin/sh\nfirst\n"},
      {"#!/bin/sh\necho untouched\n\n", "#!/bin/sh\necho untouched\n\n"},
      {"\n\n#!/bin/sh\n" + kUninstallBlock + "tail", "#!/bin/sh\ntail\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path hook = dir.path() / ".git" / "hooks" / "pre-commit";
    // Nothing else creates .git/hooks here, so write_file has to make the parent directories.
    write_file(hook, c.before);
    remove_precommit_block(dir.path());
    if (c.after)
      EXPECT_EQ(read_file(hook), *c.after) << c.before;
    else
      EXPECT_FALSE(fs::exists(hook)) << c.before;
  }
}

TEST(RemovePrecommitBlock, UndoesInstallOnTheUsersOwnHook) {
  const std::string mine = "#!/bin/bash\nset -e\nmake lint\n";
  TempDir dir;
  const fs::path hook = dir.path() / ".git" / "hooks" / "pre-commit";
  write_file(hook, mine);
  // The hook is composed by the install code, not from the constant above, so this round trip
  // fails if the installer and the remover stop agreeing on the block. The result is an optional
  // and is dereferenced unchecked, so composing must succeed for this input.
  write_file(hook, *compose_precommit_hook(mine, "/opt/bin/tolvar"));
  remove_precommit_block(dir.path());
  EXPECT_EQ(read_file(hook), mine);
  remove_precommit_block(dir.path() / "no-such-repo");  // nothing there: no error
}

TEST(RemovePrecommitBlock, NeverWritesThroughALink) {
  TempDir dir;
  const fs::path target = dir.path() / "shared-hook";
  write_file(target, "#!/bin/sh\n" + kUninstallBlock + "mine\n");
  // Creating a symlink does not create its parent directories, so they are made first.
  fs::create_directories(dir.path() / ".git" / "hooks");
  fs::create_symlink(target, dir.path() / ".git" / "hooks" / "pre-commit");
  remove_precommit_block(dir.path());
  // The target holds a full block that would be cut from a plain hook file. Unchanged bytes
  // therefore show that the link was not followed for writing.
  EXPECT_EQ(read_file(target), "#!/bin/sh\n" + kUninstallBlock + "mine\n");
}

class GlobalDirectoriesTest : public ::testing::Test {
 protected:
  // Both directories exist from the start, so a test that expects one to be left out must either
  // omit its variable or delete it.
  GlobalDirectoriesTest() {
    fs::create_directories(home() / ".tolvar");
    fs::create_directories(config() / "tolvar");
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path config() const { return dir_.path() / "config"; }
  TempDir dir_;
};

TEST_F(GlobalDirectoriesTest, ConfigComesFirstAndOnlyExistingOnesAreListed) {
  EXPECT_EQ(global_directories(env_of({{"HOME", home()}})), std::vector<fs::path>{home() / ".tolvar"});
  EXPECT_EQ(global_directories(env_of({{"HOME", home()}, {"XDG_CONFIG_HOME", config()}})),
            (std::vector<fs::path>{config() / "tolvar", home() / ".tolvar"}));
  EXPECT_EQ(global_directories(env_of({{"USERPROFILE", home()}})), std::vector<fs::path>{home() / ".tolvar"});
  // With the home directory gone but HOME still set, only the config entry may remain: a variable
  // alone is not enough for a listing.
  fs::remove_all(home() / ".tolvar");
  EXPECT_EQ(global_directories(env_of({{"HOME", home()}, {"XDG_CONFIG_HOME", config()}})),
            std::vector<fs::path>{config() / "tolvar"});
}

TEST_F(GlobalDirectoriesTest, EmptyOrRelativeValuesNeverNameTheProjectsOwnFolders) {
  // The current directory is a project with its own `.tolvar` and a `rel/tolvar`.
  const fs::path project = dir_.path() / "project";
  // These directories make a relative lookup succeed: "" or "." as HOME would find `.tolvar`, and
  // "rel" would find `rel/.tolvar` or `rel/tolvar`. An empty result then proves the value was
  // refused, not that nothing was there.
  fs::create_directories(project / ".tolvar");
  fs::create_directories(project / "rel" / "tolvar");
  fs::create_directories(project / "rel" / ".tolvar");
  // This local is destroyed before the fixture's dir_, so the process has left the project before
  // the temporary tree is deleted.
  ScopedCwd cwd(project);
  EXPECT_TRUE(global_directories(env_of({{"HOME", ""}, {"XDG_CONFIG_HOME", ""}})).empty());
  EXPECT_TRUE(global_directories(env_of({{"HOME", "rel"}, {"XDG_CONFIG_HOME", "rel"}})).empty());
  EXPECT_TRUE(global_directories(env_of({{"HOME", "."}})).empty());
  // An unusable HOME falls back to USERPROFILE.
  EXPECT_EQ(global_directories(env_of({{"HOME", ""}, {"USERPROFILE", home()}})),
            std::vector<fs::path>{home() / ".tolvar"});
}

TEST(ProgramFiles, BothHalvesGoWhenTheyStandSideBySide) {
  TempDir dir;
  const fs::path core = dir.path() / "tolvar-core";
  const fs::path front = dir.path() / "tolvar";
  write_file(core, "");
  // The front half does not exist yet, so the core is listed alone.
  EXPECT_EQ(program_files(core), std::vector<fs::path>{core});
  write_file(front, "");
  // owner_all includes the execute bit, so the front half looks like a runnable program.
  fs::permissions(front, fs::perms::owner_all);
  EXPECT_EQ(program_files(core), (std::vector<fs::path>{front, core}));
  // The pairing works in one direction: starting from the core finds the front, but starting from
  // the front lists just itself although the core exists.
  EXPECT_EQ(program_files(front), std::vector<fs::path>{front});
  EXPECT_TRUE(program_files(std::nullopt).empty());
}

class FullUninstallTest : public ::testing::Test {
 protected:
  // These tests pin the messages' English texts.
  test_support::ScopedLang english_{i18n::Lang::En};
  // dir_ is already constructed when this body runs, so the path helpers can be used. The closures
  // capture `this` and read the members when called, which lets a test change answer_ afterwards.
  FullUninstallTest() {
    fs::create_directories(home() / ".tolvar" / "logs");
    fs::create_directories(project() / ".git");
    write_file(bin() / "tolvar", "front");
    write_file(bin() / "tolvar-core", "core");
    fs::permissions(bin() / "tolvar", fs::perms::owner_all);
    services_.env = env_of({{"HOME", home()}});
    // The core half is reported as the running program, so the front half must be found as its
    // neighbour.
    services_.running_executable = [this] { return std::optional<fs::path>(bin() / "tolvar-core"); };
    services_.confirm = [this](std::string_view question) {
      questions_.emplace_back(question);
      return answer_;
    };
    // The stub counts calls and claims success without removing a file.
    services_.npm_uninstall = [this] {
      ++npm_calls_;
      return true;
    };
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path project() const { return dir_.path() / "project"; }
  fs::path bin() const { return dir_.path() / "bin"; }
  int uninstall(bool yes, std::optional<std::string> base = std::nullopt) {
    // Both streams are emptied first, so a test that calls this twice compares the output of the
    // latest call alone.
    out_.str("");
    err_.str("");
    return run_uninstall({.base = std::move(base), .yes = yes, .project_root = project()}, out_, err_, services_);
  }

  TempDir dir_;
  UninstallServices services_;
  // A test that forgets to set this declines the question, and nothing is removed.
  bool answer_ = false;
  std::vector<std::string> questions_;
  int npm_calls_ = 0;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(FullUninstallTest, ADeclinedConfirmationRemovesNothing) {
  // Declining is a normal outcome with exit code 0. The full list of what would go is printed
  // before the question is put.
  ASSERT_EQ(uninstall(false), 0);
  EXPECT_EQ(questions_, std::vector<std::string>{"Continue?"});
  EXPECT_EQ(out_.str(), "This will completely uninstall Tolvar and remove:\n"
                        "  - global config + data:  " + (home() / ".tolvar").string() + "\n"
                        "  - this project's governance hooks (.claude/settings.json, .git/hooks/pre-commit)\n"
                        "  - the tolvar binary:     " + (bin() / "tolvar").string() + "\n"
                        "  - the tolvar binary:     " + (bin() / "tolvar-core").string() + "\n"
                        "Aborted. Nothing was removed.\n");
  EXPECT_TRUE(fs::exists(home() / ".tolvar"));
  EXPECT_TRUE(fs::exists(bin() / "tolvar-core"));
}

TEST_F(FullUninstallTest, ConfirmedRemovesDataHooksAndBothHalves) {
  const ClaudeHooksContext context{.home = home(), .program = (bin() / "tolvar").string()};
  // The hooks are installed first, so that their later absence means something.
  ensure_claude_hooks(project(), context);
  write_file(project() / ".git" / "hooks" / "pre-commit", "#!/bin/sh\n" + kUninstallBlock);
  answer_ = true;
  ASSERT_EQ(uninstall(false), 0);
  EXPECT_FALSE(fs::exists(home() / ".tolvar"));
  EXPECT_FALSE(fs::exists(bin() / "tolvar"));
  EXPECT_FALSE(fs::exists(bin() / "tolvar-core"));
  EXPECT_FALSE(fs::exists(project() / ".git" / "hooks" / "pre-commit"));
  // This looks for the hook's command text and does not require the settings file itself to be
  // gone.
  EXPECT_EQ(read_file(project() / ".claude" / "settings.json").find("hook pre-write"), std::string::npos);
  EXPECT_EQ(npm_calls_, 0);
  const std::string out = out_.str();
  EXPECT_NE(out.find("[ok] Removed " + (home() / ".tolvar").string() + "\n"), std::string::npos);
  EXPECT_NE(out.find("[ok] Removed this project's governance hooks (if present).\n"), std::string::npos);
  EXPECT_NE(out.find("[ok] Removed " + (bin() / "tolvar-core").string() + "\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\nTolvar uninstalled. Thanks for trying it.\n"));
}

TEST_F(FullUninstallTest, AnNpmInstallIsLeftToNpm) {
  fs::create_directories(dir_.path() / "node_modules" / "tolvar");
  // The node_modules folder in the path marks the npm install. Since the stub deletes nothing, the
  // surviving file shows that the command did not delete it either.
  const fs::path exe = dir_.path() / "node_modules" / "tolvar" / "tolvar";
  write_file(exe, "npm's");
  services_.running_executable = [exe] { return std::optional<fs::path>(exe); };
  ASSERT_EQ(uninstall(true), 0);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(npm_calls_, 1);
  EXPECT_TRUE(fs::exists(exe));
  EXPECT_NE(out_.str().find("[ok] npm uninstall -g tolvar\n"), std::string::npos);
  // A failing npm turns into advice for the user, and the exit code stays 0.
  services_.npm_uninstall = [] { return false; };
  ASSERT_EQ(uninstall(true), 0);
  EXPECT_NE(out_.str().find("[!] Run `npm uninstall -g tolvar` to remove the binary.\n"), std::string::npos);
}

TEST_F(FullUninstallTest, PerBaseFormsTouchOnlyTheirHook) {
  // Naming a base skips the question even with yes=false, and success is reported although no hook
  // was installed. The removal must not create .claude as a side effect.
  ASSERT_EQ(uninstall(false, "claude-code"), 0);
  EXPECT_EQ(out_.str(), "[ok] Removed Tolvar PreToolUse hook from Claude Code settings.\n");
  EXPECT_FALSE(fs::exists(project() / ".claude"));
  ASSERT_EQ(uninstall(false, "pre-commit"), 0);
  EXPECT_EQ(out_.str(), "[ok] Removed Tolvar pre-commit git hook.\n");
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(fs::exists(home() / ".tolvar"));
  EXPECT_TRUE(fs::exists(bin() / "tolvar-core"));
  // An unsupported base is the one form here that returns 1, with its message on the error stream.
  EXPECT_EQ(uninstall(false, "codex"), 1);
  EXPECT_EQ(err_.str(), "Error: uninstall not applicable for base 'codex'\n");
}

}  // namespace
}  // namespace tolvar::app::commands
