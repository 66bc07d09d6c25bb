// Which road a run takes, the same for the command line and the UI.

#include "agent/road/road.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tolvar::agent::road {
namespace {

// The rows fix an order of precedence. Without a base the road is Offline whatever else is set;
// then a false legacy_pipeline gives Director even with both continuous switches on. The switches
// count only after that, and either one alone is enough for Continuous.
TEST(RoadChoice, OneTableForEveryCaller) {
  struct Case {
    RoadChoice choice;
    Road road;
  };
  const std::vector<Case> cases = {
      {{.has_base = false, .legacy_pipeline = false, .continuous_mode = true, .continuous_flag = true}, Road::Offline},
      {{.has_base = false, .legacy_pipeline = true, .continuous_mode = false, .continuous_flag = false}, Road::Offline},
      {{.has_base = true, .legacy_pipeline = false, .continuous_mode = false, .continuous_flag = false}, Road::Director},
      {{.has_base = true, .legacy_pipeline = false, .continuous_mode = true, .continuous_flag = true}, Road::Director},
      {{.has_base = true, .legacy_pipeline = true, .continuous_mode = true, .continuous_flag = false}, Road::Continuous},
      {{.has_base = true, .legacy_pipeline = true, .continuous_mode = false, .continuous_flag = true}, Road::Continuous},
      {{.has_base = true, .legacy_pipeline = true, .continuous_mode = false, .continuous_flag = false},
       Road::SingleShot},
  };
  // The four flags are streamed because the values compared are only roads and would not identify
  // the row. They print as digits in field order, so 1101 means a base, the legacy pipeline and
  // continuous_flag without continuous_mode.
  for (const Case& c : cases)
    EXPECT_EQ(choose_road(c.choice), c.road)
        << c.choice.has_base << c.choice.legacy_pipeline << c.choice.continuous_mode << c.choice.continuous_flag;
}

}  // namespace
}  // namespace tolvar::agent::road
