/*
 * Names the roads and picks one by ordered tests, so an earlier flag outranks a later one: a base
 * with `continuous_flag` but no `legacy_pipeline` still takes Director.
 */
#include "agent/road/road.hpp"

namespace tolvar::agent::road {

std::string_view road_name(Road road) {
  switch (road) {
    case Road::Director: return "director";
    case Road::Continuous: return "continuous";
    case Road::SingleShot: return "single-shot";
    case Road::Offline: return "offline";
  }
  return "offline";
}

Road choose_road(const RoadChoice& choice) {
  if (!choice.has_base) return Road::Offline;
  if (!choice.legacy_pipeline) return Road::Director;
  if (choice.continuous_flag || choice.continuous_mode) return Road::Continuous;
  return Road::SingleShot;
}

}  // namespace tolvar::agent::road
