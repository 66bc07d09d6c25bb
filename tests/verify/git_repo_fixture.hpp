/*
 * Gives each test a throwaway project directory and runs git in it through
 * `agent::phases::git_command`, the agent's own git wrapper. A test calls `init_repo` first, then
 * alternates `write` or `remove` with `commit_all`.
 */
#pragma once

// A project directory with its own home and an empty global git
// configuration, so nothing of the machine's git set-up takes part, and the
// few git steps the review tests need.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/git.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::test_support {

class GitProject : public ::testing::Test {
 protected:
  GitProject()
      : global_config_(dir_.path() / "gitconfig"),
        home_("HOME", (dir_.path() / "home").c_str()),
        global_("GIT_CONFIG_GLOBAL", global_config_.c_str()),
        nosystem_("GIT_CONFIG_NOSYSTEM", "1") {
    std::filesystem::create_directories(dir_.path() / "home");
    std::filesystem::create_directories(root());
    // `GIT_CONFIG_GLOBAL` names this file, so identity and signing must come from `init_repo`.
    write_file(global_config_, "");
  }

  std::filesystem::path root() const { return dir_.path() / "project"; }

  void git(const std::vector<std::string>& args) {
    const auto result = agent::phases::git_command(root(), args);
    // A failed assertion returns from this function only; the calling helper goes on to its next
    // git step.
    ASSERT_TRUE(result) << "git did not start";
    ASSERT_EQ(result->exit_code, 0) << result->err;
  }

  void init_repo(std::string_view branch = "main") {
    git({"init", "-q", "-b", std::string(branch)});
    git({"config", "user.email", "dev@example.test"});
    git({"config", "user.name", "Dev"});
    git({"config", "commit.gpgsign", "false"});
  }

  void commit_all(std::string_view message) {
    // `-A` stages deletions too, so a `remove` is recorded by the next commit.
    git({"add", "-A"});
    git({"commit", "-q", "--no-verify", "-m", std::string(message)});
  }

  void write(std::string_view path, std::string_view text) { write_file(root() / path, text); }
  void remove(std::string_view path) { std::filesystem::remove(root() / path); }

 private:
  // Must stay first: members are built in declaration order, and those below read its path.
  TempDir dir_;
  std::filesystem::path global_config_;
  ScopedEnv home_;
  ScopedEnv global_;
  ScopedEnv nosystem_;
};

}  // namespace tolvar::test_support
