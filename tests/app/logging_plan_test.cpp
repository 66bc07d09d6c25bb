// Where log events go for each kind of invocation.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/logging.hpp"
#include "platform/fd.hpp"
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

// The subordinate side of a fresh pseudo-terminal: a terminal that is not
// ours. Invalid when the system offers none.
platform::UniqueFd open_terminal(platform::UniqueFd& controller) {
  controller.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!controller || ::grantpt(controller.get()) != 0 || ::unlockpt(controller.get()) != 0) return {};
  const char* name = ::ptsname(controller.get());
  if (name == nullptr) return {};
  return platform::UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
}

TEST(LogColour, NeverIntoAPipeOrAFile) {
  ScopedEnv no_color("NO_COLOR", nullptr);
  const platform::Pipe pipe = platform::make_pipe();
  EXPECT_FALSE(log_colour(pipe.write.get()));
  const platform::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(null);
  EXPECT_FALSE(log_colour(null.get()));
}

TEST(LogColour, OnATerminalUnlessNoColorHoldsAValue) {
  platform::UniqueFd controller;
  const platform::UniqueFd terminal = open_terminal(controller);
  if (!terminal) GTEST_SKIP() << "no pseudo-terminal available";
  const struct {
    const char* no_color;
    bool colour;
  } cases[] = {
      {nullptr, true},
      {"", true},
      {"1", false},
      {"0", false},  // any value counts, even one that reads as "no"
      {"\xff", false},
  };
  for (const auto& c : cases) {
    ScopedEnv no_color("NO_COLOR", c.no_color);
    EXPECT_EQ(log_colour(terminal.get()), c.colour) << (c.no_color ? c.no_color : "(unset)");
  }
}

}  // namespace
}  // namespace tolvar::app
