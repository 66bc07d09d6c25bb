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

TEST(Paths, JoinedTextIsWhatPathsJoin) {
  const char* const folders[] = {"", "/", "/a", "/a/", "//", "/a//", "a", "a/", ".", "..", "/a/b/..", "C:\\x", "/a b"};
  const char* const names[] = {".tolvar/rules.toml", "x", "a/b", "..", ".", "", ".tolvar\\x", "a//b"};
  for (const char* folder : folders) {
    for (const char* name : names) {
      EXPECT_EQ(paths::joined_path_text(folder, name), (fs::path(folder) / fs::path(name)).native())
          << '"' << folder << "\" / \"" << name << '"';
    }
  }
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

// Where a write lands, as the kernel would resolve it: links (relative,
// absolute, dangling, chained), ".." after a link taken from where the link
// leads, names that do not exist appended as written, a loop cut short. The
// walk begun in a real folder gives the same answer as the whole walk.
TEST(WriteTarget, ResolvedThroughWhatExists) {
  const test_support::TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());
  const std::string b = base.string();
  fs::create_directories(base / "real" / "deep");
  fs::create_directories(base / "other");
  fs::create_directory_symlink("real/deep", base / "rel");
  fs::create_directory_symlink(base / "other", base / "abs");
  fs::create_symlink(base / "other" / "made-later", base / "dangling");
  fs::create_directory_symlink("rel", base / "chain");
  fs::create_symlink("loop", base / "loop");
  fs::create_symlink(std::string(300, 'x'), base / "long");  // longer than a first guess of its size
  struct Case {
    std::string rest;  // below base
    std::string lands;
  };
  const Case cases[] = {
      {"real/deep/a.ts", b + "/real/deep/a.ts"},
      {"rel/a.ts", b + "/real/deep/a.ts"},
      {"rel/../a.ts", b + "/real/a.ts"},
      {"abs/x/../y", b + "/other/y"},  // ".." after a missing name takes that name off
      {"dangling", b + "/other/made-later"},
      {"chain/./a.ts", b + "/real/deep/a.ts"},
      {"missing/../real//deep/", b + "/real/deep"},
      {"long", b + "/" + std::string(300, 'x')},
      {"", b},
  };
  for (const Case& c : cases) {
    const std::string whole = b + "/" + c.rest;
    EXPECT_EQ(paths::resolve_write_target(whole).string(), c.lands) << c.rest;
    EXPECT_EQ(paths::resolve_write_target_below(b, "/" + c.rest), c.lands) << c.rest;
    EXPECT_EQ(paths::resolve_write_target_below(b, c.rest), c.lands) << c.rest;
  }
  EXPECT_EQ(paths::resolve_write_target_below(b, "../.."), base.parent_path().parent_path().string());
  EXPECT_EQ(paths::resolve_write_target("/"), "/");
  // A loop is walked 40 links deep, then taken as it stands.
  EXPECT_EQ(paths::resolve_write_target(base / "loop" / "a"), base / "loop" / "a");
}

}  // namespace
}  // namespace tolvar
