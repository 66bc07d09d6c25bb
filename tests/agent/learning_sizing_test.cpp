// The sizing calibration: per request class, how often the routed size was too light or too heavy.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "agent/learning/sizing_calibration.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Runs the sizing calibration against a throwaway project directory and checks both the JSON left
// on disk and the counters read back from it. Tests either calibrate directly with a predicted and
// an actual rank, or go through intent_kind_name, which counts a sample only when a routed sizing
// is given. Each test owns its TempDir, so no counts carry over between tests.
fs::path file_of(const TempDir& dir) { return dir.path() / ".tolvar" / "sizing-calibration.json"; }

// Folds an unreadable file and an absent class into the same default counts, so tests that must
// tell those cases apart call load_sizing_calibration themselves.
ClassSizing counts(const TempDir& dir, const std::string& cls) {
  const auto stats = load_sizing_calibration(dir.path());
  if (!stats || !stats->classes.contains(cls)) return {};
  return stats->classes.at(cls);
}

TEST(SizingCalibration, AFirstSampleCreatesThePrettyFile) {
  TempDir dir;
  calibrate_sizing(dir.path(), "build", SizeRank::Light, SizeRank::Heavy);
  EXPECT_EQ(read_file(file_of(dir)),
            "{\n  \"classes\": {\n    \"build\": {\n      \"samples\": 1,\n      \"under\": 1,\n      \"over\": 0\n"
            "    }\n  }\n}");
  // A matching rank moves samples alone, and Heavy routed for Trivial work counts as over. With
  // the first sample that makes 3 samples, 1 under and 1 over.
  calibrate_sizing(dir.path(), "build", SizeRank::Heavy, SizeRank::Heavy);
  calibrate_sizing(dir.path(), "build", SizeRank::Heavy, SizeRank::Trivial);
  const ClassSizing c = counts(dir, "build");
  EXPECT_EQ(c.samples, 3U);
  EXPECT_EQ(c.under, 1U);
  EXPECT_EQ(c.over, 1U);
}

TEST(SizingCalibration, RoutedIntentsPredictByKindAndDepth) {
  // Chat stays Trivial even at Deep, so for this kind the depth has no say.
  EXPECT_EQ(predicted_rank({"chat", RoutedDepth::Deep}), SizeRank::Trivial);
  EXPECT_EQ(predicted_rank({"explain", RoutedDepth::Fast}), SizeRank::Trivial);
  EXPECT_EQ(predicted_rank({"debug", RoutedDepth::Fast}), SizeRank::Light);
  EXPECT_EQ(predicted_rank({"build", RoutedDepth::Standard}), SizeRank::Heavy);
  EXPECT_EQ(predicted_rank({"quick_edit", RoutedDepth::Deep}), SizeRank::Heavy);

  TempDir dir;
  // With no routed sizing there is no prediction to compare, so the call must not even create the
  // file.
  intent_kind_name(dir.path(), std::nullopt, SizeRank::Heavy);
  EXPECT_FALSE(fs::exists(file_of(dir)));
  intent_kind_name(dir.path(), RoutedSizing{"chat", RoutedDepth::Standard}, SizeRank::Heavy);
  EXPECT_EQ(counts(dir, "chat").under, 1U);
}

TEST(SizingCalibration, CountersSaturateAndThe33rdClassIsNotCounted) {
  TempDir dir;
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  std::string classes;
  // Fills 32 classes, c0 to c31, with counters at the 32-bit maximum, where one more increment
  // would wrap to 0.
  for (int i = 0; i < 32; ++i) {
    if (i) classes += ",";
    classes += "\"c" + std::to_string(i) + "\":{\"samples\":" + std::to_string(max) + ",\"under\":" +
               std::to_string(max) + "}";
  }
  write_file(file_of(dir), "{\"classes\":{" + classes + "}}");
  calibrate_sizing(dir.path(), "c0", SizeRank::Trivial, SizeRank::Heavy);
  EXPECT_EQ(counts(dir, "c0").samples, max);
  EXPECT_EQ(counts(dir, "c0").under, max);
  calibrate_sizing(dir.path(), "new", SizeRank::Trivial, SizeRank::Heavy);
  const auto stats = load_sizing_calibration(dir.path());
  ASSERT_TRUE(stats);
  EXPECT_FALSE(stats->classes.contains("new"));
  // The file was still rewritten (pretty now).
  EXPECT_TRUE(read_file(file_of(dir)).starts_with("{\n  \"classes\": {\n"));
}

TEST(SizingCalibration, InvalidOrKeylessFilesReadEmptyAndAreReplaced) {
  TempDir dir;
  // Valid JSON without the classes key loads as an empty calibration, while broken JSON below
  // loads as no value at all.
  write_file(file_of(dir), "{\"other\":1}");
  ASSERT_TRUE(load_sizing_calibration(dir.path()));
  EXPECT_TRUE(load_sizing_calibration(dir.path())->classes.empty());
  write_file(file_of(dir), "{broken");
  EXPECT_FALSE(load_sizing_calibration(dir.path()));
  calibrate_sizing(dir.path(), "debug", SizeRank::Light, SizeRank::Light);
  EXPECT_EQ(counts(dir, "debug").samples, 1U);
  EXPECT_EQ(counts(dir, "debug").under, 0U);
}

}  // namespace
}  // namespace tolvar::agent::learning
