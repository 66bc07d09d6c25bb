// What holds a project tool's run in check gives it all back at its finish,
// once, and says how that went: on the kernel floor the placeholders go
// with the last floor that needs them; off it, the watch puts back what the
// run changed. What the user does after the finish is the user's.

#include <optional>

#include <gtest/gtest.h>

#include "governance/audit_log.hpp"
#include "host/base_floor.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWatchedRules = "[clauses]\ndisabled = []\n";

class ProjectToolWatchTest : public ::testing::Test {
 protected:
  ProjectToolWatchTest() {
    fs::create_directories(home());
    test_support::write_file(root() / ".tolvar" / "rules.toml", kWatchedRules);
  }
  fs::path root() const { return fs::canonical(dir_.path()) / "proj"; }
  fs::path home() const { return fs::canonical(dir_.path()) / "home"; }

  ProjectToolWatch watch() {
    platform::SpawnOptions options;
    options.program = "true";
    options.cwd = root();
    return put_on_project_floor(options, root());
  }

  test_support::TempDir dir_;
  test_support::ScopedEnv home_env_{"HOME", home().string()};
  test_support::ScopedEnv no_claude_dir_{"CLAUDE_CONFIG_DIR", nullptr};
};

TEST_F(ProjectToolWatchTest, APlaceholderGoesWithTheLastFloorToFinishAndTheUsersFileThenStays) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  test_support::ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path rc = root() / ".tolvarrc";
  std::optional<ProjectToolWatch> first(watch());
  std::optional<ProjectToolWatch> second(watch());
  ASSERT_TRUE(is_floor_placeholder(rc));
  EXPECT_EQ(first->finish(), FloorRelease::Clean);
  EXPECT_TRUE(is_floor_placeholder(rc)) << "the second floor still needs it";
  EXPECT_EQ(second->finish(), FloorRelease::Clean);
  EXPECT_FALSE(fs::exists(rc));
  // Both finished: the user's own file, written now, outlives both holders.
  test_support::write_file(rc, "[codex]\n");
  first.reset();
  second.reset();
  EXPECT_EQ(test_support::read_file(rc), "[codex]\n");
}

TEST_F(ProjectToolWatchTest, OffTheKernelFloorTheFinishPutsBackWhatTheRunChangedAndSaysSo) {
  test_support::ScopedEnv off("TOLVAR_KERNEL_FLOOR", "0");
  const fs::path rules = root() / ".tolvar" / "rules.toml";
  {
    ProjectToolWatch untouched = watch();
    EXPECT_EQ(untouched.finish(), FloorRelease::Clean);
  }
  std::optional<ProjectToolWatch> held(watch());
  test_support::write_file(rules, "[clauses]\ndisabled = [\"QK-SEC-001\"]\n");  // the run's doing
  EXPECT_EQ(held->finish(), FloorRelease::PutBack);
  EXPECT_EQ(test_support::read_file(rules), kWatchedRules);
  // After the finish the run has ended: the user's edit is kept when the
  // holder goes.
  test_support::write_file(rules, "[clauses]\ndisabled = [\"QK-DOC-002\"]\n");
  EXPECT_EQ(held->finish(), FloorRelease::Clean);
  held.reset();
  EXPECT_EQ(test_support::read_file(rules), "[clauses]\ndisabled = [\"QK-DOC-002\"]\n");
}

}  // namespace
}  // namespace tolvar::host
