#include "host/process_logs.hpp"

#include <gtest/gtest.h>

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

TEST(ProcessLogs, CanOnlyBeTurnedOn) {
  enable_process_logs();
  EXPECT_TRUE(process_logs_enabled());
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
