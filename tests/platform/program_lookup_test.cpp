/*
 * Checks how a program name becomes a path to run: names with a path part pass through, an
 * override variable wins over PATH, and home directories serve as fallback. The fixture builds a
 * scratch tree of tiny scripts, and each lookup test points PATH and HOME into it through
 * ScopedEnv, so programs installed on the host don't decide the result. The last test needs no
 * files, since it only splits a command string into words.
 */
#include "platform/program_lookup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include "support/scoped_env.hpp"

namespace tolvar::platform {
namespace {

namespace fs = std::filesystem;

using test_support::ScopedEnv;

class ProgramLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests running in parallel out of each other's tree.
    root_ = fs::temp_directory_path() / ("tolvar-lookup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The mode is set explicitly because a newly created stream file has no execute bit.
  fs::path make_file(const fs::path& rel, bool executable = true) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
    return p;
  }

  fs::path root_;
};

TEST_F(ProgramLookup, NameWithPathPartComesBackUnchanged) {
  // None of these files has to exist, and a backslash counts as a path part too.
  for (const char* name : {"./codex", "/no/such/codex", "dir\\codex"}) EXPECT_EQ(resolve_program(name), name);
}

TEST_F(ProgramLookup, SearchesPathInOrderSkippingEmptyPiecesAndNonExecutables) {
  // Right name but no execute bit, so the search must go on to the next piece.
  make_file("a/tool", false);
  make_file("b/tool/placeholder");  // a directory named tool
  const auto hit = make_file("c/tool");
  make_file("d/tool");
  // The leading, doubled and trailing colons make empty pieces, which a shell would take as the
  // current directory.
  const std::string path =
      "::" + (root_ / "a").string() + ":" + (root_ / "b").string() + "::" + (root_ / "c").string() + ":" +
      (root_ / "d").string() + ":";
  ScopedEnv p("PATH", path.c_str());
  ScopedEnv h("HOME", (root_ / "home").c_str());
  EXPECT_EQ(resolve_program("tool"), hit.string());
  EXPECT_EQ(find_on_path("tool"), hit.string());
  EXPECT_EQ(locate_executable("tool").program, hit.string());
  EXPECT_TRUE(locate_executable("tool").leading_args.empty());
}

TEST_F(ProgramLookup, OverrideVariableIsTrimmedAndMustNameAnExecutableFile) {
  const auto on_path = make_file("bin/cursor-agent");
  const auto custom = make_file("custom/agent");
  ScopedEnv p("PATH", (root_ / "bin").c_str());
  ScopedEnv h("HOME", (root_ / "home").c_str());
  EXPECT_EQ(override_variable("cursor-agent"), "TOLVAR_CURSOR_AGENT_BIN");
  {
    const std::string padded = "  " + custom.string() + " ";
    ScopedEnv o("TOLVAR_CURSOR_AGENT_BIN", padded.c_str());
    EXPECT_EQ(resolve_program("cursor-agent"), custom.string());
  }
  // A directory and a missing path are both rejected, and the lookup falls back to PATH.
  for (const fs::path& bad : {root_ / "custom", root_ / "missing"}) {
    ScopedEnv o("TOLVAR_CURSOR_AGENT_BIN", bad.c_str());
    EXPECT_EQ(resolve_program("cursor-agent"), on_path.string());
  }
}

TEST_F(ProgramLookup, FallsBackToWellKnownHomeDirectories) {
  ScopedEnv p("PATH", (root_ / "empty").c_str());
  ScopedEnv h("HOME", (root_ / "home").c_str());
  // Both spellings are cleared so that an npm prefix set on the host cannot supply a codex.
  ScopedEnv n1("NPM_CONFIG_PREFIX", nullptr);
  ScopedEnv n2("npm_config_prefix", nullptr);
  const auto own = make_file("home/.codex/bin/codex");
  const auto nvm = make_file("home/.nvm/versions/node/v20.1.0/bin/codex");
  EXPECT_EQ(resolve_program("codex"), own.string());
  fs::remove(own);
  EXPECT_EQ(resolve_program("codex"), nvm.string());
  // Created last yet found first: .local/bin ranks above the nvm directory.
  const auto local = make_file("home/.local/bin/codex");
  EXPECT_EQ(resolve_program("codex"), local.string());
}

TEST_F(ProgramLookup, UnfoundNameComesBackBare) {
  ScopedEnv p("PATH", (root_ / "empty").c_str());
  ScopedEnv h("HOME", nullptr);
  EXPECT_EQ(resolve_program("tolvar-surely-missing"), "tolvar-surely-missing");
  ScopedEnv unset("PATH", nullptr);
  EXPECT_EQ(locate_executable("tolvar-surely-missing").program, "tolvar-surely-missing");
  EXPECT_FALSE(host_home_dir());
}

TEST(SplitProgramArgs, CutsAtUnicodeWhiteSpaceWithoutQuoting) {
  // The bytes E3 80 80 are U+3000, the ideographic space. The literal is cut before "dev" because
  // the hex escape would otherwise swallow the d as another digit.
  const auto words = split_program_args(" \tnpm  run\xE3\x80\x80" "dev \"a b\"\n");
  EXPECT_EQ(words.program, "npm");
  EXPECT_EQ(words.args, (std::vector<std::string>{"run", "dev", "\"a", "b\""}));
  const auto none = split_program_args(" \t ");
  EXPECT_EQ(none.program, "");
  EXPECT_TRUE(none.args.empty());
}

}  // namespace
}  // namespace tolvar::platform
