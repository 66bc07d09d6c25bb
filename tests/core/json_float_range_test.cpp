// Floating-point fields: a number no float of the field's width can hold is
// refused where it stands, so nothing infinite is stored and written back as null.

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "core/records/evidence.hpp"

namespace tolvar {
namespace {

// Holds one field of each width, so numbers can be tried against both limits. Read from an array,
// the fields are filled in the order of json_fields, which is how f32_array_form puts 1e39 into
// f32.
struct Gauge {
  float f32 = 0;
  double f64 = 0;
  static constexpr std::string_view json_name = "Gauge";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("f32", &Gauge::f32), field("f64", &Gauge::f64));
  }
};

// The name also becomes part of the test's name, so it must keep to letters, digits and
// underscores.
struct OutOfRange {
  const char* name;
  std::string text;
  std::string what;  // the whole message (the double's exact value, the position after it)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutOfRange.
void PrintTo(const OutOfRange& c, std::ostream* os) { *os << c.name; }

class FloatOutOfRange : public ::testing::TestWithParam<OutOfRange> {};

TEST_P(FloatOutOfRange, IsRefusedWithItsPosition) {
  try {
    json::read_document<std::vector<Gauge>>(GetParam().text);
    FAIL() << "read succeeded";
  } catch (const json::JsonError& e) {
    // The column, counted from 1, is that of the number's last character: in f32_above 3.5e38
    // stands in columns 10 to 15, so 15 is reported. A number that no double can hold has no value
    // to print and gives the shorter message.
    EXPECT_STREQ(e.what(), GetParam().what.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, FloatOutOfRange,
    ::testing::Values(
        OutOfRange{"f32_above", R"([{"f32": 3.5e38}])",
                   "invalid value: floating point `350000000000000001565567347835409530880.0`, expected f32 at line 1 "
                   "column 15"},
        OutOfRange{"f32_below", "[\n  {\"f64\": 1, \"f32\": -1e39}]",
                   "invalid value: floating point `-999999999999999939709166371603178586112.0`, expected f32 at line 2 "
                   "column 25"},
        // The first double that rounds up to 2^128 (halfway, ties to even).
        OutOfRange{"f32_halfway", R"([{"f32": 340282356779733661637539395458142568448}])",
                   "invalid value: floating point `340282356779733661637539395458142568448.0`, expected f32 at line 1 "
                   "column 48"},
        OutOfRange{"f32_array_form", R"([[1e39, 0]])",
                   "invalid value: floating point `999999999999999939709166371603178586112.0`, expected f32 at line 1 "
                   "column 6"},
        OutOfRange{"f64_above", R"([{"f64": 1e999}])", "number out of range at line 1 column 14"},
        OutOfRange{"f64_below", R"([{"f64": -2e308}])", "number out of range at line 1 column 15"},
        OutOfRange{"f64_long_integer", R"([{"f64": 1)" + std::string(400, '0') + "}]", "number out of range at line 1 column 410"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FloatRange, TheLargestFloatsStillRead) {
  const auto gauges = json::read_document<std::vector<Gauge>>(
      R"([{"f32": 3.4028235e38}, {"f32": -3.4028235e38}, {"f32": 3.402823567797336e38},)"
      R"( {"f32": 1e-60, "f64": 1.7976931348623157e308}])");
  // This is an ASSERT because the lines below index four elements.
  ASSERT_EQ(gauges.size(), 4u);
  EXPECT_EQ(gauges[0].f32, FLT_MAX);
  EXPECT_EQ(gauges[1].f32, -FLT_MAX);
  EXPECT_EQ(gauges[2].f32, FLT_MAX);  // under halfway to 2^128 rounds down
  EXPECT_EQ(gauges[3].f32, 0.0f);     // underflow is zero, as for doubles
  EXPECT_EQ(gauges[3].f64, DBL_MAX);
}

TEST(FloatRange, WhatIsReadWritesBackAndReadsAgain) {
  using records::EmbedItem;
  const auto items = json::read_document<std::vector<EmbedItem>>(R"([{"embedding": [3.4028235e38, -0.5], "index": 1}])");
  const std::string written = json::write_compact(items);
  EXPECT_EQ(written.find("null"), std::string::npos) << written;
  const auto again = json::read_document<std::vector<EmbedItem>>(written);
  ASSERT_EQ(again.size(), 1u);
  // Exact equality needs a writer that prints enough digits to give back the same floats; FLT_MAX
  // printed too high could even be refused on the second read.
  EXPECT_EQ(again[0].embedding, (std::vector<float>{FLT_MAX, -0.5f}));

  // The limit holds for the elements of a list as well as for plain fields.
  EXPECT_THROW(json::read_document<std::vector<EmbedItem>>(R"([{"embedding": [1e39], "index": 1}])"),
               json::JsonError);
}

}  // namespace
}  // namespace tolvar
