#pragma once

// One step of the plan the base proposes, as read from its reply. Seats, kinds
// and evidence stay free-form here; the plan model gives them their types.

#include <string>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::records {

struct BrainStep {
  std::string id;
  std::string title;
  std::string seat;
  std::string kind;
  std::vector<std::string> depends_on;
  std::string acceptance;
  std::vector<json::Value> evidence;

  static constexpr std::string_view json_name = "BrainStep";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("id", &BrainStep::id), field("title", &BrainStep::title),
                           field("seat", &BrainStep::seat), field("kind", &BrainStep::kind),
                           field("depends_on", &BrainStep::depends_on), field("acceptance", &BrainStep::acceptance),
                           field("evidence", &BrainStep::evidence));
  }
};

}  // namespace tolvar::records
