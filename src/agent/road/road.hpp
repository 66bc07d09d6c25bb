#pragma once

// Which road a run takes, decided in one place for the command line and the
// terminal UI: the director on a base by default, the continuous session on
// a base when the legacy pipeline is switched on and a continuous run is
// asked for, else the single-shot pipeline on the base, or the offline
// templates when there is no base. A road whose session cannot be opened
// falls back to the single-shot pipeline on the same base.

#include <string_view>

namespace tolvar::agent::road {

enum class Road { Director, Continuous, SingleShot, Offline };

std::string_view road_name(Road road);

struct RoadChoice {
  bool has_base = false;         // a base CLI was chosen
  bool legacy_pipeline = false;  // the nine-phase pipeline instead of the director
  bool continuous_mode = false;  // continuous runs are switched on for this user
  bool continuous_flag = false;  // this command asked for one
};

Road choose_road(const RoadChoice& choice);

}  // namespace tolvar::agent::road
