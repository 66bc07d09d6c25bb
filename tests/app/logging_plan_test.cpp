// Where log events go for each kind of invocation.

#include <gtest/gtest.h>

#include "app/logging.hpp"
#include "temp_dir.hpp"

namespace tolvar::app {
namespace {

using testing::ScopedEnv;

TEST(LoggingPlan, OnlyTheTerminalUiLogsToTheFile) {
  ScopedEnv home("HOME", "/home/u");
  const LogPlan ui = plan_logging(false, true, false);
  ASSERT_TRUE(ui.log_dir);
  EXPECT_EQ(*ui.log_dir, std::filesystem::path("/home/u/.tolvar/logs"));

  const LogPlan subcommand = plan_logging(true, true, false);
  EXPECT_FALSE(subcommand.log_dir);
  EXPECT_FALSE(subcommand.to_stderr);

  const LogPlan no_terminal = plan_logging(false, false, false);
  EXPECT_FALSE(no_terminal.log_dir);
  EXPECT_FALSE(no_terminal.to_stderr);

  EXPECT_TRUE(plan_logging(true, false, true).to_stderr);  // mcp and hook keep stdout for their protocol
}

TEST(LoggingPlan, HomeMayBeEmptyOrComeFromUserProfile) {
  {
    ScopedEnv home("HOME", "");
    ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(*plan_logging(false, true, false).log_dir, std::filesystem::path(".tolvar/logs"));
  }
  {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(*plan_logging(false, true, false).log_dir, std::filesystem::path("/profile/.tolvar/logs"));
  }
  {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", nullptr);
    EXPECT_FALSE(plan_logging(false, true, false).log_dir);
  }
}

}  // namespace
}  // namespace tolvar::app
