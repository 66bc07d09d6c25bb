#include "host/process_logs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/stderr_tail.hpp"

namespace tolvar::host {
namespace {

TEST(TruncatePreview, Cases) {
  EXPECT_EQ(truncate_preview("0123456789", 10, false), "0123456789");
  EXPECT_EQ(truncate_preview("0123456789", 3, false), "012");
  EXPECT_EQ(truncate_preview("ab\ncdefgh", 5, true), "[... log tail ...]\ndefgh");
  EXPECT_EQ(truncate_preview("abc\nde\nfg", 6, true), "[... log tail ...]\nde\nfg");
  EXPECT_EQ(truncate_preview("abcd\n", 3, true), "[... log tail ...]\ncd\n");  // a final line feed stays
  EXPECT_EQ(truncate_preview("字字字字", 2, false), "字字");
  EXPECT_EQ(truncate_preview("字字字字", 3, true), "[... log tail ...]\n字字字");
}

// The switch is process-wide and can only be turned on, so each case runs in
// a fresh copy of this test program.
TEST(ProcessLogsDeathTest, SwitchReadsTheEnvironmentOnceAndCanOnlyBeTurnedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* value;
    bool on;
  } cases[] = {{" Yes ", true}, {"on", true}, {"TRUE", true}, {"2", false}, {"enabled", false}, {"", false}};
  for (const auto& c : cases) {
    ::setenv("TOLVAR_SHOW_PROCESS_LOGS", c.value, 1);
    EXPECT_EXIT(std::exit(process_logs_enabled() == c.on ? 0 : 1), ::testing::ExitedWithCode(0), "") << c.value;
  }
  ::setenv("TOLVAR_SHOW_PROCESS_LOGS", "off", 1);
  EXPECT_EXIT(
      {
        const bool before = process_logs_enabled();
        enable_process_logs();
        std::exit(!before && process_logs_enabled() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("TOLVAR_SHOW_PROCESS_LOGS");
}

TEST(StderrTail, BoundsLinesAndBytes) {
  StderrTail tail;
  EXPECT_FALSE(tail.stderr_tail_text());
  tail.push_stderr_line("a");
  tail.push_stderr_line("b");
  EXPECT_EQ(tail.stderr_tail_text(), "a\nb");

  StderrTail many;
  for (int i = 0; i < 25; ++i) many.push_stderr_line(std::to_string(i));
  std::string expected;
  for (int i = 5; i < 25; ++i) expected += (i > 5 ? "\n" : "") + std::to_string(i);
  EXPECT_EQ(many.stderr_tail_text(), expected);

  many.push_stderr_line(std::string(4095, 'x') + "\xC3\xA9" + std::string(900, 'y'));
  EXPECT_EQ(many.stderr_tail_text(), std::string(4095, 'x'));
}

}  // namespace
}  // namespace tolvar::host
