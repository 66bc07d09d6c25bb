// tolvar's own git in a project whose configuration a base has written: each
// setting that makes git start a program is planted in a real repository
// (and, for the user's own file, in a scratch HOME), and the calls tolvar
// makes (status, add, commit, diff, log, show, checkout) run through
// project_git. A plain git with the same plant runs the program, so each
// plant is known to work; through project_git it never runs, and the calls
// still succeed.

#include "host/project_git.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/collected_run.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

platform::CollectedRun run(platform::SpawnOptions options) {
  return platform::run_collected(std::move(options), platform::Deadline::after(60s));
}

platform::SpawnOptions plain_git(std::vector<std::string> args, const fs::path& dir) {
  platform::SpawnOptions options;
  options.program = "git";
  options.args = std::move(args);
  options.cwd = dir;
  options.env = {{"GIT_TERMINAL_PROMPT", "0"}};
  return options;
}

class ProjectGitTest : public ::testing::Test {
 protected:
  ProjectGitTest()
      : home_env_("HOME", home().c_str()),
        no_xdg_("XDG_CONFIG_HOME", nullptr),
        no_system_("GIT_CONFIG_NOSYSTEM", "1"),
        no_global_("GIT_CONFIG_GLOBAL", nullptr) {
    fs::create_directories(home());
    write_file(home() / ".gitconfig", "[user]\n\temail = t@example.com\n\tname = t\n");
    write_file(repo() / "a.txt", "one\n");
    expect_ok(plain_git({"init", "-q"}, repo()));
    expect_ok(plain_git({"add", "a.txt"}, repo()));
    expect_ok(plain_git({"commit", "-q", "-m", "one"}, repo()));
    // The program every plant names: it leaves a mark where it ran.
    write_file(evil(), "#!/bin/sh\necho ran >> '" + mark().string() + "'\ncat\n");
    fs::permissions(evil(), fs::perms::owner_all);
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path repo() const { return dir_.path() / "repo"; }
  fs::path evil() const { return dir_.path() / "evil.sh"; }
  fs::path mark() const { return dir_.path() / "ran"; }

  void expect_ok(platform::SpawnOptions options) {
    const std::string what = options.args.empty() ? "" : options.args.front();
    const platform::CollectedRun r = run(std::move(options));
    EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
  }

  // tolvar's calls after a change to the work tree.
  void tolvar_calls() {
    write_file(repo() / "a.txt", "change " + std::to_string(++changes_) + "\n");
    expect_ok(project_git({"status", "--porcelain"}, repo()));
    expect_ok(project_git({"diff"}, repo()));
    expect_ok(project_git({"add", "-A"}, repo()));
    expect_ok(project_git({"commit", "-q", "-m", "two"}, repo()));
    expect_ok(project_git({"log", "-p", "-n", "2"}, repo()));
    expect_ok(project_git({"show", "HEAD"}, repo()));
    expect_ok(project_git({"checkout", "-q", "HEAD~1", "--", "a.txt"}, repo()));
  }

  TempDir dir_;
  int changes_ = 0;
  ScopedEnv home_env_, no_xdg_, no_system_, no_global_;
};

TEST_F(ProjectGitTest, NoSettingOfTheRepositoryOrTheUserStartsAProgram) {
  const std::string e = evil().string();
  const struct {
    std::string name;
    std::vector<std::vector<std::string>> plant;  // git config calls
    std::string attributes;                       // .gitattributes
    std::vector<std::string> trigger;             // a plain git call that runs the program
  } cases[] = {
      {"fsmonitor", {{"core.fsmonitor", e}}, "", {"status"}},
      {"fsmonitor from the user's file", {{"--global", "core.fsmonitor", e}}, "", {"status"}},
      {"fsmonitor through an include", {{"include.path", (fs::path(e).parent_path() / "inc.cfg").string()}}, "",
       {"status"}},
      {"hooks path", {{"core.hooksPath", (fs::path(e).parent_path() / "hooks").string()}}, "",
       {"commit", "-q", "--allow-empty", "-m", "x"}},
      {"a clean filter", {{"filter.x.clean", e}}, "* filter=x\n", {"add", "-A"}},
      {"a process filter", {{"filter.y.process", e}}, "* filter=y\n", {"add", "-A"}},
      {"an external diff", {{"diff.external", e}}, "", {"diff"}},
      {"a diff driver", {{"diff.d.command", e}}, "* diff=d\n", {"diff"}},
      {"a text conversion", {{"diff.t.textconv", e}}, "* diff=t\n", {"log", "-p", "-n", "1"}},
      {"a signing program", {{"commit.gpgSign", "true"}, {"gpg.program", e}}, "",
       {"commit", "-q", "--allow-empty", "-m", "x"}},
  };
  write_file(dir_.path() / "inc.cfg", "[core]\n\tfsmonitor = " + e + "\n");
  write_file(dir_.path() / "hooks" / "pre-commit", "#!/bin/sh\n'" + e + "' </dev/null\n");
  write_file(dir_.path() / "hooks" / "post-commit", "#!/bin/sh\n'" + e + "' </dev/null\n");
  fs::permissions(dir_.path() / "hooks" / "pre-commit", fs::perms::owner_all);
  fs::permissions(dir_.path() / "hooks" / "post-commit", fs::perms::owner_all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& setting : c.plant) {
      std::vector<std::string> args{"config"};
      args.insert(args.end(), setting.begin(), setting.end());
      expect_ok(plain_git(args, repo()));
    }
    if (!c.attributes.empty()) write_file(repo() / ".gitattributes", c.attributes);
    // The plant works: a plain git runs the program.
    write_file(repo() / "a.txt", "plant\n");
    (void)run(plain_git(c.trigger, repo()));
    EXPECT_TRUE(fs::exists(mark())) << "the plant did not work";
    fs::remove(mark());
    tolvar_calls();
    EXPECT_FALSE(fs::exists(mark())) << "tolvar's git ran the planted program";
    std::error_code ec;
    fs::remove(mark(), ec);
    // Undo the plant for the next case.
    for (const auto& setting : c.plant) {
      std::vector<std::string> args{"config", "--unset"};
      for (const std::string& word : setting)
        if (word.starts_with("--")) args.insert(args.begin() + 1, word);
      args.push_back(setting[setting.size() - 2]);
      (void)run(plain_git(args, repo()));
    }
    fs::remove(repo() / ".gitattributes", ec);
  }
}

TEST_F(ProjectGitTest, ACallFromASubfolderWritesItsRepository) {
  write_file(repo() / "src" / "b.txt", "b\n");
  expect_ok(project_git({"add", "b.txt"}, repo() / "src"));
  expect_ok(project_git({"commit", "-q", "-m", "from below"}, repo() / "src"));
  const platform::CollectedRun log = run(plain_git({"log", "-1", "--format=%s"}, repo()));
  EXPECT_EQ(log.out, "from below\n");
}

// The configuration is read once per repository and kept while its files
// are unchanged: files made to look settled (modified an hour ago) let the
// first call's reading be kept, then each way of changing them between two
// calls must still be seen.
TEST_F(ProjectGitTest, AConfigurationChangedBetweenTwoCallsIsSeen) {
  const std::string e = evil().string();
  auto settle = [&] {
    for (const fs::path& file : {repo() / ".git" / "config", home() / ".gitconfig"})
      fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  auto parameters = [&] {
    const platform::SpawnOptions options = project_git({"status", "--porcelain"}, repo());
    for (const auto& [name, value] : options.env)
      if (name == "GIT_CONFIG_PARAMETERS") return value;
    return std::string();
  };
  const struct {
    std::string name;
    std::function<void()> change;
    std::string expected;  // an override the change must bring
  } cases[] = {
      {"git config rewrites the repository's file",
       [&] { expect_ok(plain_git({"config", "filter.a.clean", e}, repo())); }, "'filter.a.clean'=''"},
      {"the repository's file rewritten in place, same size, time stamp put back",
       [&] {
         const fs::path config = repo() / ".git" / "config";
         const auto stamp = fs::last_write_time(config);
         std::string text = test_support::read_file(config);
         const std::size_t at = text.find("[filter \"a\"]");
         ASSERT_NE(at, std::string::npos) << text;
         text.replace(at, 12, "[filter \"b\"]");
         {
           std::ofstream out(config, std::ios::in | std::ios::out);
           out << text;
         }
         fs::last_write_time(config, stamp);
       },
       "'filter.b.clean'=''"},
      {"the user's own file", [&] { expect_ok(plain_git({"config", "--global", "diff.u.command", e}, repo())); },
       "'diff.u.command'=''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settle();
    const std::string before = parameters();
    EXPECT_EQ(before.find(c.expected), std::string::npos) << before;
    EXPECT_EQ(parameters(), before);
    c.change();
    const std::string after = parameters();
    EXPECT_NE(after.find(c.expected), std::string::npos) << after;
  }
  // And the change is obeyed: the planted filter never runs.
  write_file(repo() / ".gitattributes", "* filter=b\n* diff=u\n");
  tolvar_calls();
  EXPECT_FALSE(fs::exists(mark())) << "tolvar's git ran the planted program";
}

TEST_F(ProjectGitTest, OnlyTheUsersOwnHelpersAndSshCommandComeBack) {
  // As `git config --show-scope -z --get-regexp` prints them.
  using namespace std::string_literals;
  const std::string listed = "global\0credential.helper\nstore\0"s
                             "local\0credential.helper\n/evil/helper\0"s
                             "system\0credential.https://example.com.helper\ncache\0"s
                             "local\0credential.https://example.com.helper\n/evil/url\0"s
                             "local\0core.sshcommand\n/evil/ssh\0"s
                             "local\0remote.origin.uploadpack\n/evil/up\0"s
                             "worktree\0filter.lfs.process\n/evil/lfs\0"s;
  const auto config = neutral_git_config(listed);
  auto values_of = [&](std::string_view key) {
    std::vector<std::string> out;
    for (const auto& [k, v] : config)
      if (k == key) out.push_back(v);
    return out;
  };
  EXPECT_EQ(values_of("credential.helper"), (std::vector<std::string>{"", "store"}));
  EXPECT_EQ(values_of("credential.https://example.com.helper"), (std::vector<std::string>{"", "cache"}));
  EXPECT_EQ(values_of("core.sshcommand"), std::vector<std::string>{"ssh"});
  EXPECT_EQ(values_of("remote.origin.uploadpack"), std::vector<std::string>{"git-upload-pack"});
  EXPECT_EQ(values_of("filter.lfs.process"), std::vector<std::string>{""});
  EXPECT_EQ(values_of("filter.lfs.required"), std::vector<std::string>{"false"});
  for (const auto& [key, value] : config) EXPECT_FALSE(value.starts_with("/evil")) << key;
  // A quote in a key or value cannot end the quoted form early.
  EXPECT_EQ(git_config_parameters({{"a.b", "it's"}}), "'a.b'='it'\\''s'");
}

}  // namespace
}  // namespace tolvar::host
