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

// Log lines never mix into a command's results: every invocation but the two
// whose standard output is a protocol logs to the file.
TEST(LoggingPlan, EverythingButTheProtocolsLogsToTheFile) {
  ScopedEnv home("HOME", "/home/u");
  const LogPlan command = plan_logging(false);
  ASSERT_TRUE(command.log_dir);
  EXPECT_EQ(*command.log_dir, std::filesystem::path("/home/u/.tolvar/logs"));
  // mcp and hook: standard error, and the hook opens no file.
  EXPECT_FALSE(plan_logging(true).log_dir);
}

TEST(LoggingPlan, HomeMayBeEmptyOrComeFromUserProfile) {
  {
    ScopedEnv home("HOME", "");
    ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(*plan_logging(false).log_dir, std::filesystem::path(".tolvar/logs"));
  }
  {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(*plan_logging(false).log_dir, std::filesystem::path("/profile/.tolvar/logs"));
  }
  {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", nullptr);
    EXPECT_FALSE(plan_logging(false).log_dir);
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
