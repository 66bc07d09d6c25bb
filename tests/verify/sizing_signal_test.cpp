/*
 * Each test puts a calibration JSON into a temporary project and checks the hint line that
 * sizing_signal gives for a class name, or that it gives none. Two tests also call
 * learning::load_sizing_calibration on the same directory, which tells a file that cannot be used
 * (no value) from one that loads but holds no classes. Every case works in its own temporary
 * directory, so the tests share only the constants and helpers at the top.
 */
#include "agent/verify/sizing_signal.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/learning/sizing_calibration.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::verify {
namespace {

using test_support::TempDir;
using test_support::write_file;

// Compared as a whole string, so a change of wording or spacing in sizing_signal needs the same
// change here. The class name build is part of the text.
const std::string kUnderLine =
    "signal · build 这一类历史上常被低估体量（轻量路径多次升级成真实多步构建）— "
    "这一类的默认体量可更重一档（仅建议，本次路由/确定性底线不变）";
const std::string kOverLine =
    "signal · build 这一类历史上常被高估体量（重型路径多次只产出微小结果）— "
    "这一类的默认体量可更轻一档（仅建议，本次路由/确定性底线不变）";

void write_calibration(const TempDir& dir, std::string_view text) {
  write_file(dir.path() / ".tolvar/sizing-calibration.json", text);
}

// Doubled braces are fmt's escape for literal ones: build_counts(5, 3, 0) gives
// {"classes":{"build":{"samples":5,"under":3,"over":0}}}.
std::string build_counts(unsigned samples, unsigned under, unsigned over) {
  return fmt::format(R"({{"classes":{{"build":{{"samples":{},"under":{},"over":{}}}}}}})", samples, under, over);
}

TEST(SizingSignal, ThresholdsOfTheCounts) {
  struct Case {
    unsigned samples, under, over;
    std::optional<std::string> expected;
  };
  // The rows ask for 5 samples, a share of at least one half and a lead over the other direction:
  // 3/6 passes, 3/7 does not, and 5/10 against 5/10 cancels out. The last row holds the largest
  // 32-bit unsigned value, which must still load.
  const std::vector<Case> cases{
      {4, 4, 0, std::nullopt},  // too few samples
      {5, 3, 0, kUnderLine},
      {6, 3, 0, kUnderLine},  // exactly one half
      {7, 3, 0, std::nullopt},
      {10, 5, 5, std::nullopt},  // neither direction dominates
      {10, 2, 6, kOverLine},
      {10, 0, 5, kOverLine},
      {10, 4, 3, std::nullopt},
      {10, 12, 0, kUnderLine},  // a count above the samples is a share of 1
      {5, 4294967295u, 0, kUnderLine},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_calibration(dir, build_counts(c.samples, c.under, c.over));
    EXPECT_EQ(sizing_signal(dir.path(), "build"), c.expected)
        << "samples " << c.samples << " under " << c.under << " over " << c.over;
  }
}

TEST(SizingSignal, ClassIsMatchedExactly) {
  TempDir dir;
  write_calibration(dir, R"({"classes":{"quick_edit":{"samples":8,"under":1,"over":6},
                                        "build":{"samples":5,"under":0,"over":0}}})");
  const auto line = sizing_signal(dir.path(), "quick_edit");
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with("signal · quick_edit 这一类历史上常被高估体量")) << *line;
  EXPECT_EQ(sizing_signal(dir.path(), "Quick_Edit"), std::nullopt);
  EXPECT_EQ(sizing_signal(dir.path(), "debug"), std::nullopt);
  EXPECT_EQ(sizing_signal(dir.path(), "build"), std::nullopt);
}

TEST(SizingSignal, NothingWithoutAUsableCalibration) {
  // The rows with 9 of 9 would earn the under hint if their text were accepted, so a lenient
  // parser shows up here. 4294967296 is one past the 32-bit unsigned range; like the other bad
  // values it rejects the whole file, not just its class.
  const std::vector<std::string> files{
      "",
      "not json",
      R"({"classes":{"build":{"samples":9,"under":9,"over":0}}} trailing)",
      R"({"classes":{},"classes":{"build":{"samples":9,"under":9,"over":0}}})",  // repeated key
      R"({"classes":{"build":{"samples":9,"under":-1,"over":0}}})",
      R"({"classes":{"build":{"samples":9,"under":4294967296,"over":0}}})",
      R"({"classes":{"build":{"samples":9.0,"under":9,"over":0}}})",
      R"({"classes":[]})",
      "\xff\xfe{}",
  };
  for (const std::string& text : files) {
    TempDir dir;
    write_calibration(dir, text);
    EXPECT_FALSE(learning::load_sizing_calibration(dir.path()).has_value()) << text;
    EXPECT_EQ(sizing_signal(dir.path(), "build"), std::nullopt) << text;
  }
  TempDir missing;
  EXPECT_EQ(sizing_signal(missing.path(), "build"), std::nullopt);
  TempDir directory;
  // A directory in the file's place must read as no calibration, not as an error that leaves the
  // call.
  std::filesystem::create_directories(directory.path() / ".tolvar/sizing-calibration.json");
  EXPECT_EQ(sizing_signal(directory.path(), "build"), std::nullopt);
}

TEST(SizingCalibration, AbsentKeysReadAsZeroAndOthersAreIgnored) {
  TempDir dir;
  // Leading blanks and a final newline are fine, unlike the trailing word in the test above. The
  // empty chat object still becomes an entry, with zero counts.
  write_calibration(dir, R"(  {"version":2,"classes":{"build":{"samples":5,"under":3,"note":"x"},"chat":{}}}
)");
  const auto stats = learning::load_sizing_calibration(dir.path());
  ASSERT_TRUE(stats);
  ASSERT_EQ(stats->classes.size(), 2u);
  EXPECT_EQ(stats->classes.at("build").samples, 5u);
  EXPECT_EQ(stats->classes.at("build").under, 3u);
  EXPECT_EQ(stats->classes.at("build").over, 0u);
  EXPECT_EQ(stats->classes.at("chat").samples, 0u);
  EXPECT_EQ(sizing_signal(dir.path(), "build"), kUnderLine);

  write_calibration(dir, "{}");
  const auto empty = learning::load_sizing_calibration(dir.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->classes.empty());
}

}  // namespace
}  // namespace tolvar::agent::verify
