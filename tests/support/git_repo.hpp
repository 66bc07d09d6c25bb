#pragma once

// Runs git in a test's own repository with no user or system configuration,
// so the machine's settings never leak into a test.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tolvar::test_support {

inline void git_in(const std::filesystem::path& root, const std::string& args) {
  const std::string command = "cd '" + root.string() +
                              "' && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=t "
                              "-c user.email=t@t -c commit.gpgsign=false " +
                              args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace tolvar::test_support
