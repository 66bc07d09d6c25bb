#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar {
namespace {

namespace fs = std::filesystem;

TEST(Paths, ProjectRootIsTheNearestMarkedAncestor) {
  const test_support::TempDir tmp;
  const fs::path& root = tmp.path();
  fs::create_directories(root / "repo" / ".git");
  fs::create_directories(root / "repo" / "app" / ".tolvar");
  fs::create_directories(root / "repo" / "app" / "src" / "deep");

  EXPECT_EQ(paths::project_root_from(root / "repo" / "app" / "src" / "deep"), root / "repo" / "app");
  EXPECT_EQ(paths::project_root_from(root / "repo"), root / "repo");
}

TEST(Paths, NothingMarkedGivesTheStartItself) {
  // A relative start is searched no higher than its own first component, so
  // what lies above the temporary directory (a stray /tmp/.tolvar) plays no part.
  const test_support::TempDir tmp;
  fs::create_directories(tmp.path() / "plain" / "sub");
  const fs::path saved = fs::current_path();
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  const fs::path found = paths::project_root_from(fs::path("plain") / "sub");
  fs::create_directories(tmp.path() / "plain" / ".git");
  const fs::path marked = paths::project_root_from(fs::path("plain") / "sub");
  ASSERT_EQ(::chdir(saved.c_str()), 0);
  EXPECT_EQ(found, fs::path("plain") / "sub");
  EXPECT_EQ(marked, fs::path("plain"));
}

TEST(Paths, TheSearchStopsAtTheHomeAndSkipsItsDataFolder) {
  const test_support::TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home / ".tolvar");
  fs::create_directories(home / "notes" / "deep");
  fs::create_directories(tmp.path() / ".git");  // above the home: not looked at
  const test_support::ScopedEnv env("HOME", home.c_str());
  EXPECT_EQ(paths::project_root_from(home / "notes" / "deep"), home / "notes" / "deep");
  fs::create_directories(home / ".git");  // a home kept in git is still a repository
  EXPECT_EQ(paths::project_root_from(home / "notes" / "deep"), home);
  EXPECT_TRUE(paths::is_data_home(home / "notes" / ".."));
  EXPECT_TRUE(paths::is_data_home("/"));
  EXPECT_FALSE(paths::is_data_home(home / "notes"));
  EXPECT_FALSE(paths::is_data_home("relative"));
}

TEST(Paths, HomeFallsBackToUserProfile) {
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "", 1);
  ::setenv("USERPROFILE", "/profiles/u", 1);
  EXPECT_EQ(paths::home_dir(), fs::path("/profiles/u"));
  ::unsetenv("USERPROFILE");
  EXPECT_FALSE(paths::home_dir().has_value());
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(paths::home_dir(), fs::path("/home/u"));
  ::setenv("HOME", old_home.c_str(), 1);
}

TEST(PlainComponent, OnlyOneFolderEntry) {
  EXPECT_TRUE(paths::is_plain_component("shop"));
  EXPECT_TRUE(paths::is_plain_component("my.app"));
  EXPECT_TRUE(paths::is_plain_component("..."));
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "/abs", "a/", std::string("a\0b", 3)}) {
    EXPECT_FALSE(paths::is_plain_component(name)) << name;
  }
}

}  // namespace
}  // namespace tolvar
