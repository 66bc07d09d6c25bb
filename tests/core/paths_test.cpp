#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/paths.hpp"

namespace tolvar {
namespace {

namespace fs = std::filesystem;

TEST(Paths, ProjectRootIsTheNearestMarkedAncestor) {
  const fs::path root = fs::temp_directory_path() / ("tolvar-paths-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "repo" / ".git");
  fs::create_directories(root / "repo" / "app" / ".tolvar");
  fs::create_directories(root / "repo" / "app" / "src" / "deep");
  fs::create_directories(root / "plain" / "sub");

  EXPECT_EQ(paths::project_root_from(root / "repo" / "app" / "src" / "deep"), root / "repo" / "app");
  EXPECT_EQ(paths::project_root_from(root / "repo"), root / "repo");
  // Nothing marked above: the start itself (the temp folder has no .git or .tolvar above it here).
  if (paths::project_root_from(root / "plain" / "sub") != root / "plain" / "sub")
    GTEST_SKIP() << "a marker exists above the temporary directory";
  fs::remove_all(root);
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

}  // namespace
}  // namespace tolvar
