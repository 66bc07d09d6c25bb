#pragma once

// The router's plan of one request: its class, task kind, depth, the seats
// that take part and the paths it is about.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/plan/plan.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::phases {

enum class RequestClass : std::uint8_t { Chat, Explain, QuickEdit, Debug, Build };
enum class Depth : std::uint8_t { Fast, Standard, Deep };

constexpr auto json_enum_names(RequestClass) {
  using P = std::pair<RequestClass, std::string_view>;
  return std::array{P{RequestClass::Chat, "chat"}, P{RequestClass::Explain, "explain"},
                    P{RequestClass::QuickEdit, "quick_edit"}, P{RequestClass::Debug, "debug"},
                    P{RequestClass::Build, "build"}};
}
constexpr auto json_enum_names(Depth) {
  using P = std::pair<Depth, std::string_view>;
  return std::array{P{Depth::Fast, "fast"}, P{Depth::Standard, "standard"}, P{Depth::Deep, "deep"}};
}

struct RoutePlan {
  RequestClass request_class = RequestClass::Chat;
  team::TaskKind kind = team::TaskKind::Light;
  Depth depth = Depth::Fast;
  std::vector<plan::Seat> team;
  std::vector<std::string> scope;  // files and directories the request names, at most 8
  std::uint32_t max_tool_calls = 0;  // estimated tool-call budget
  std::uint32_t token_budget = 0;
  float confidence = 0.0F;  // how sure the routing is, 0 to 1
};

constexpr std::string_view request_class_name(RequestClass value) {
  return json_enum_names(RequestClass{})[static_cast<std::size_t>(value)].second;
}
constexpr std::string_view depth_name(Depth value) {
  return json_enum_names(Depth{})[static_cast<std::size_t>(value)].second;
}

}  // namespace tolvar::agent::phases
