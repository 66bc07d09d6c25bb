/*
 * Checks the exact text written for records and single numbers, then reads written records back to
 * see that the writer and the reader agree. A record describes itself through a static tuple of
 * fields, and the pretty and compact writers both work from it.
 */
#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/records/evidence.hpp"

namespace tolvar {
namespace {

// Covers the cases where output could vary: empty containers, unset optionals, whole and
// fractional numbers, and text that needs escaping.
struct Sample {
  std::string name;
  std::vector<int> empty_list;
  std::map<std::string, int> empty_map;
  // Left unset like `skipped`, but written as null because its field entry has no kOmitEmpty.
  std::optional<std::string> note;
  std::optional<std::string> skipped;
  double ratio = 1.0;
  float score = 0.1f;
  std::string text;

  static constexpr std::string_view json_name = "Sample";
  // The order of this tuple is the order of the keys in the output.
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("name", &Sample::name), field("empty_list", &Sample::empty_list),
                           field("empty_map", &Sample::empty_map), field("note", &Sample::note),
                           field("skipped", &Sample::skipped, json::kOmitEmpty), field("ratio", &Sample::ratio),
                           field("score", &Sample::score), field("text", &Sample::text));
  }
};

TEST(JsonWriter, PrettyFormIsExact) {
  Sample s;
  s.name = "zeta";
  s.text = "中文 \"q\"";
  EXPECT_EQ(json::write_pretty(s),
            "{\n"
            "  \"name\": \"zeta\",\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"note\": null,\n"
            "  \"ratio\": 1.0,\n"
            "  \"score\": 0.1,\n"
            "  \"text\": \"中文 \\\"q\\\"\"\n"
            "}");
  EXPECT_EQ(json::write_compact(s),
            R"({"name":"zeta","empty_list":[],"empty_map":{},"note":null,"ratio":1.0,"score":0.1,"text":"中文 \"q\""})");
}

TEST(JsonWriter, FloatsAreShortestAndReadBack) {
  // Whole values keep their ".0", so the text still reads as a floating point.
  const std::vector<std::pair<double, std::string>> doubles = {
      {0.1, "0.1"}, {2.0, "2.0"}, {-0.5, "-0.5"}, {1.0 / 3.0, "0.3333333333333333"}, {123456.0, "123456.0"}};
  for (const auto& [value, text] : doubles) EXPECT_EQ(json::dump_compact(json::Value(value)), text);

  // Widened to double, 0.1f would print as 0.10000000149011612. f32_value keeps the shortest text
  // that identifies the float.
  const std::vector<std::pair<float, std::string>> floats = {
      {0.1f, "0.1"}, {0.7f, "0.7"}, {1.0f, "1.0"}, {3.14159f, "3.14159"}, {-2.5f, "-2.5"}};
  for (const auto& [value, text] : floats) EXPECT_EQ(json::dump_compact(json::f32_value(value)), text);
}

TEST(JsonWriter, RecordsRoundTrip) {
  records::ScanResult scan{"npm-audit", "dependencies", records::ScanStatus::Findings, 3, "3 advisories"};
  const auto back = json::read_document<records::ScanResult>(json::write_pretty(scan));
  EXPECT_EQ(back.tool, scan.tool);
  EXPECT_EQ(back.status, scan.status);
  EXPECT_EQ(back.findings, 3u);

  records::DeployStatus not_deployed{records::DeployStatus::Kind::NotDeployed, "no token"};
  EXPECT_EQ(json::write_compact(not_deployed), R"({"kind":"not_deployed","reason":"no token"})");
  EXPECT_EQ(json::read_document<records::DeployStatus>(json::write_compact(not_deployed)).reason, "no token");

  records::DeployTarget host{records::DeployTarget::Platform::StaticHost, records::StaticDir::Build};
  // The same form that the reader accepts for a target with a folder.
  EXPECT_EQ(json::write_compact(host), R"({"statichost":"Build"})");
  EXPECT_EQ(json::read_document<records::DeployTarget>(json::write_compact(host)).static_dir,
            records::StaticDir::Build);
}

}  // namespace
}  // namespace tolvar
