// The directive filter of the process-wide log.

#include <gtest/gtest.h>

#include "core/log.hpp"

namespace tolvar::log {
namespace {

TEST(LogFilter, DefaultLetsWarningsThroughAndInfoOnlyFromOurModules) {
  const auto filter = Filter::parse(kDefaultFilter);
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->allows(Level::Warn, "hyper::client"));
  EXPECT_FALSE(filter->allows(Level::Info, "hyper::client"));
  EXPECT_TRUE(filter->allows(Level::Info, "tolvar::knowledge_bundle"));
  EXPECT_TRUE(filter->allows(Level::Info, "tolvar_agent::state"));
  EXPECT_FALSE(filter->allows(Level::Debug, "tolvar::knowledge_bundle"));
  EXPECT_TRUE(filter->allows(Level::Error, "anything"));
}

TEST(LogFilter, BareLevelAppliesToEveryTarget) {
  const auto filter = Filter::parse("debug");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->allows(Level::Debug, "tolvar::x"));
  EXPECT_TRUE(filter->allows(Level::Debug, "other"));
  EXPECT_FALSE(filter->allows(Level::Trace, "other"));
}

TEST(LogFilter, LongestMatchingTargetWins) {
  const auto filter = Filter::parse("info, tolvar=warn, tolvar::knowledge_bundle=TRACE,tolvar::noisy=off");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->allows(Level::Info, "other"));
  EXPECT_FALSE(filter->allows(Level::Info, "tolvar::agent"));
  EXPECT_TRUE(filter->allows(Level::Trace, "tolvar::knowledge_bundle"));
  EXPECT_FALSE(filter->allows(Level::Error, "tolvar::noisy"));
}

TEST(LogFilter, WithoutAMatchingDirectiveNothingPasses) {
  const auto filter = Filter::parse("tolvar=info");
  ASSERT_TRUE(filter);
  EXPECT_FALSE(filter->allows(Level::Error, "other"));
}

TEST(LogFilter, OneBadDirectiveRejectsTheWholeValue) {
  for (const char* spec : {"info,tolvar=loud", "verbose", "tolvar=", "=info", "", "  ", ",", "tol var=info"}) {
    EXPECT_FALSE(Filter::parse(spec)) << spec;
  }
}

TEST(LogFormat, LineHoldsTimeLevelAndMessageButNoTarget) {
  const std::string plain = format_line(Level::Warn, "disk almost full", false);
  EXPECT_TRUE(plain.ends_with(" WARN disk almost full\n")) << plain;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(plain[4], '-');
  EXPECT_EQ(plain[10], 'T');
  const std::string coloured = format_line(Level::Error, "boom", true);
  EXPECT_NE(coloured.find("\x1b[31mERROR\x1b[0m boom\n"), std::string::npos) << coloured;
}

}  // namespace
}  // namespace tolvar::log
