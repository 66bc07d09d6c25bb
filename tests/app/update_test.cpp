/*
 * Checks how the update command decides what to suggest from the path of the running executable:
 * an npm upgrade, a rebuild of a source tree, or no command at all. Executable path and
 * confirmation are injected through services_for, while npm itself is a shell script found through
 * a changed PATH. The script writes its arguments to a file, so a test can tell both what was run
 * and whether anything ran. The last tests cover backend names, default slugs and the reporting of
 * git failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/commands/command_helpers.hpp"
#include "app/commands/update.hpp"
#include "core/error.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// A fake npm first on PATH that records its arguments and exits with `status`.
class FakeNpm {
 public:
  // path_ and home_ are built from dir_, so dir_ must stay declared before them. Destruction runs
  // in reverse, which restores the environment before the directory is deleted.
  explicit FakeNpm(int status)
      : path_("PATH", (dir_.path() / "bin").c_str()), home_("HOME", (dir_.path() / "home").c_str()) {
    const fs::path npm = dir_.path() / "bin" / "npm";
    // The script joins its arguments into one line, so `install -g x` is recorded as "install -g
    // x\n". PATH holds just the fake directory, which is enough because /bin/sh is named by full
    // path and echo is built into the shell.
    write_file(npm, "#!/bin/sh\necho \"$@\" > '" + args_file().string() + "'\nexit " + std::to_string(status) + "\n");
    ::chmod(npm.c_str(), 0755);
  }
  // This file appears when the script runs, so its absence means npm was not started.
  fs::path args_file() const { return dir_.path() / "npm-args"; }

 private:
  TempDir dir_;
  ScopedEnv path_;
  ScopedEnv home_;
};

// `asked` may be null; otherwise it must outlive the returned services, which keep the pointer.
UpdateServices services_for(std::optional<fs::path> exe, std::optional<bool> answer, int* asked = nullptr,
                            std::string expected_question = "Upgrade now via `npm install -g tolvar@latest`?") {
  UpdateServices s;
  s.executable_path = [exe] { return exe; };
  // The question's text is checked inside the callback, so a test that is never asked does not
  // check it. An answer of nullopt counts as a refusal.
  s.confirm = [answer, asked, expected_question](std::string_view question) {
    if (asked) ++*asked;
    EXPECT_EQ(question, expected_question);
    return answer.value_or(false);
  };
  return s;
}

// No test creates this file: the package name comes from the text of the path.
const fs::path kNpmExe = "/usr/lib/node_modules/tolvar/bin/tolvar";

// A source tree with a build directory inside it, the executable where the
// build puts it.
struct SourceBuild {
  TempDir dir;
  // Each of these paths is derived from the one before it, so the declaration order matters. The
  // space in "src tree" makes the test depend on the quotes in the printed `cd` command.
  fs::path source = dir.path() / "src tree";
  fs::path build;
  fs::path exe;
  SourceBuild(const std::string& build_rel, bool git) : build(source / build_rel), exe(build / "src/app/tolvar") {
    write_file(source / "CMakeLists.txt", "project(tolvar)\n");
    if (git) fs::create_directories(source / ".git");
    // The cache uses CRLF line ends, so a reader that kept the carriage return would look for a
    // source directory that does not exist.
    write_file(build / "CMakeCache.txt", "# cache\r\nCMAKE_BUILD_TYPE:STRING=Debug\r\nCMAKE_HOME_DIRECTORY:INTERNAL=" +
                                             source.string() + "\r\n");
    write_file(exe, "");
  }
};

// Nothing that names a package may be suggested unless this copy came from it.
TEST(WorkspaceUpdate, ABuildFromSourceIsToldToRebuildItsOwnTree) {
  struct Case {
    std::string build_rel;
    bool git;
    std::string command;
  };
  // The build/release directory gets plain `make`, another directory gets `cmake --build` with its
  // relative path, and `git pull` is added just where the tree has a .git directory.
  const std::vector<Case> cases = {
      {"build/release", true, "git pull && make"},
      {"build/h6", true, "git pull && cmake --build build/h6"},
      {"build/release", false, "make"},
  };
  for (const Case& c : cases) {
    SourceBuild tree(c.build_rel, c.git);
    std::ostringstream out;
    run_update(UpdateOptions{.yes = true}, out, services_for(tree.exe, std::nullopt));
    EXPECT_EQ(out.str(), "Tolvar 1.0.40 is installed.\n"
                         "This copy was built from source in " + tree.source.string() + " (build directory " +
                             tree.build.string() + ").\n"
                         "To upgrade, update the sources and rebuild:\n"
                         "  cd '" + tree.source.string() + "' && " + c.command + "\n")
        << c.build_rel;
    EXPECT_EQ(out.str().find("npm"), std::string::npos);
  }
}

TEST(WorkspaceUpdate, AnUnknownInstallGetsNoCommand) {
  TempDir dir;
  // A cache naming a tree that is gone is no build from source.
  write_file(dir.path() / "build/CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + (dir.path() / "gone").string() + "\n");
  write_file(dir.path() / "build/tolvar", "");
  // Four ways of not knowing: a path outside both kinds of install, a folder that differs from
  // node_modules in case, a build whose source is gone, and no path at all. Both `yes` and the
  // prepared answer would allow an upgrade, yet no question may be asked.
  for (const std::optional<fs::path>& exe :
       {std::optional<fs::path>(dir.path() / "opt/tolvar"), std::optional<fs::path>("/x/Node_Modules/tolvar"),
        std::optional<fs::path>(dir.path() / "build/tolvar"), std::optional<fs::path>()}) {
    int asked = 0;
    std::ostringstream out;
    run_update(UpdateOptions{.yes = true}, out, services_for(exe, true, &asked));
    EXPECT_TRUE(out.str().starts_with("Tolvar 1.0.40 is installed.\nTolvar cannot tell how this copy (")) << out.str();
    EXPECT_TRUE(out.str().ends_with("so it suggests no upgrade command: upgrade it the way you installed it.\n"));
    EXPECT_EQ(out.str().find("npm install"), std::string::npos) << out.str();
    EXPECT_EQ(asked, 0);
  }
}

TEST(WorkspaceUpdate, TheNpmPackageIsTheOneThisCopyCameFrom) {
  // The innermost node_modules decides, so outer/node_modules/inner gives "inner". A scoped name
  // takes two path parts, and a scope without a package after it gives nothing.
  EXPECT_EQ(npm_package_of("/usr/lib/node_modules/tolvar/bin/tolvar"), "tolvar");
  EXPECT_EQ(npm_package_of("/home/u/.npm/lib/node_modules/@acme/tolvar-cli/dist/tolvar"), "@acme/tolvar-cli");
  EXPECT_EQ(npm_package_of("/a/node_modules/outer/node_modules/inner/bin/tolvar"), "inner");
  EXPECT_FALSE(npm_package_of("/a/node_modules"));
  EXPECT_FALSE(npm_package_of("/a/node_modules/@scope"));
  EXPECT_FALSE(npm_package_of("/opt/tolvar/bin/tolvar"));

  // The same scoped name must reach the question, the npm arguments and the printed text.
  FakeNpm npm(0);
  std::ostringstream out;
  run_update(UpdateOptions{}, out,
             services_for("/usr/lib/node_modules/@acme/tolvar-cli/bin/tolvar", true, nullptr,
                          "Upgrade now via `npm install -g @acme/tolvar-cli@latest`?"));
  EXPECT_EQ(test_support::read_file(npm.args_file()), "install -g @acme/tolvar-cli@latest\n");
  EXPECT_NE(out.str().find("This copy was installed by npm from the package `@acme/tolvar-cli`.\n"),
            std::string::npos);
}

TEST(WorkspaceUpdate, ConfirmedUpgradeRunsNpm) {
  FakeNpm npm(0);
  int asked = 0;
  std::ostringstream out;
  run_update(UpdateOptions{}, out, services_for(kNpmExe, true, &asked));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(test_support::read_file(npm.args_file()), "install -g tolvar@latest\n");
  EXPECT_EQ(out.str(), "Tolvar 1.0.40 is installed.\nThis copy was installed by npm from the package `tolvar`.\n"
                       "[ok] Tolvar upgraded. Run `tolvar --version` to confirm.\n");
}

TEST(WorkspaceUpdate, DeclinedUpgradeRunsNothing) {
  FakeNpm npm(0);
  std::ostringstream out;
  // The fake npm would succeed if called, so the missing arguments file comes from the refusal
  // alone.
  run_update(UpdateOptions{}, out, services_for(kNpmExe, false));
  EXPECT_EQ(out.str(),
            "Tolvar 1.0.40 is installed.\nThis copy was installed by npm from the package `tolvar`.\nAborted.\n");
  EXPECT_FALSE(fs::exists(npm.args_file()));
}

TEST(WorkspaceUpdate, YesSkipsTheQuestionAndAFailingNpmFails) {
  FakeNpm npm(1);
  int asked = 0;
  std::ostringstream out;
  try {
    run_update(UpdateOptions{.yes = true}, out, services_for(kNpmExe, false, &asked));
    // FAIL returns from the test, so the checks after the catch run only when the expected error
    // was thrown.
    FAIL() << "npm exit 1 was taken as success";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "npm exited with status 1");
  }
  // The prepared answer was a refusal, yet npm ran: `yes` bypasses the question instead of
  // answering it.
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(fs::exists(npm.args_file()));
}

TEST(WorkspaceUpdate, MissingNpmCannotBeStarted) {
  // The lookup also tries /usr/local/bin; never reach a real global install.
  if (fs::exists("/usr/local/bin/npm")) GTEST_SKIP() << "a real npm sits in /usr/local/bin";
  TempDir dir;
  fs::create_directories(dir.path() / "empty");
  // PATH leads to an existing but empty directory. The variables below are cleared too, because an
  // npm prefix or Volta home inherited from the shell could lead to an npm outside PATH.
  ScopedEnv path("PATH", (dir.path() / "empty").c_str());
  ScopedEnv home("HOME", dir.path().c_str());
  ScopedEnv prefix("NPM_CONFIG_PREFIX", nullptr);
  ScopedEnv prefix_lower("npm_config_prefix", nullptr);
  ScopedEnv volta("VOLTA_HOME", nullptr);
  ScopedEnv override_bin("TOLVAR_NPM_BIN", nullptr);
  std::ostringstream out;
  try {
    run_update(UpdateOptions{.yes = true}, out, services_for(kNpmExe, std::nullopt));
    FAIL() << "a missing npm was taken as success";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().starts_with("could not run npm (")) << e.message();
    EXPECT_TRUE(e.message().ends_with("); run `npm install -g tolvar@latest` yourself")) << e.message();
  }
}

TEST(WorkspaceCommandHelpers, BackendNamesAndDefaultSlugs) {
  EXPECT_EQ(parse_backend_name("codex"), BackendArg::Codex);
  EXPECT_EQ(parse_backend_name("claude-code"), BackendArg::ClaudeCode);
  EXPECT_EQ(parse_backend_name("opencode"), BackendArg::OpenCode);
  // Names must match exactly: no case folding, trimming or prefixes.
  for (const char* bad : {"Codex", " codex", "claude", ""}) EXPECT_FALSE(parse_backend_name(bad)) << bad;
  EXPECT_EQ(default_slug("/work/my-app"), "my-app");
  // A trailing slash must not lose the name. Paths without a usable last part, or with one that is
  // not valid UTF-8 such as the byte 0xff, fall back to "project".
  EXPECT_EQ(default_slug("/work/my-app/"), "my-app");
  EXPECT_EQ(default_slug("/"), "project");
  EXPECT_EQ(default_slug("."), "project");
  EXPECT_EQ(default_slug("/work/\xff"), "project");
}

TEST(WorkspaceCommandHelpers, GitFailureIsPrintedNotRaised) {
  test_support::ScopedLang en(i18n::Lang::En);
  TempDir dir;
  std::ostringstream out;
  // This must come before the `init` below, which turns the directory into a repository. The
  // failure is a false return plus exactly one printed line, whatever number of lines git wrote.
  EXPECT_FALSE(run_pr_git(dir.path(), {"push", "origin"}, out));
  const std::string printed = out.str();
  EXPECT_NE(printed.find("git `push origin` failed (fail-open): "), std::string::npos) << printed;
  EXPECT_NE(printed.find("not a git repository"), std::string::npos) << printed;
  EXPECT_TRUE(printed.ends_with("\n"));
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  std::ostringstream quiet;
  EXPECT_TRUE(run_pr_git(dir.path(), {"init", "-q"}, quiet));
  EXPECT_TRUE(quiet.str().empty());
}

}  // namespace
}  // namespace tolvar::app::commands
