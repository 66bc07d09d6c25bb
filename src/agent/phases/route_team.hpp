#pragma once

// Which seats take part in a routed request: the full team of a task kind,
// and the sizing rule that keeps small work to a single pass.

#include <string_view>
#include <vector>

#include "agent/phases/route_plan.hpp"

namespace tolvar::agent::phases {

std::vector<plan::Seat> team_for_task_kind(team::TaskKind kind);

// Whether a fast build of this kind ships a user interface (light: a frontend
// signal and no document word in the lower-cased requirement).
bool build_ships_ui(team::TaskKind kind, std::string_view requirement);

std::vector<plan::Seat> tier0_team(team::TaskKind kind, RequestClass request_class, Depth depth,
                                   std::string_view requirement);

}  // namespace tolvar::agent::phases
