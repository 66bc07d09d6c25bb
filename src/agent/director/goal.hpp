#pragma once

// Goal dispatch: a goal with its live session and first instruction is
// routed, planned and driven — step by step over the route's team when the
// base drafted a plan and the route is deliberate, otherwise as one
// end-to-end director turn followed by an objective quality read and at most
// two fix turns. Whatever happens, the plan and workflow records settle.

#include <optional>
#include <string>

#include "agent/director/outcomes.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/plan/plan.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// `Completed` or `Failed`. Takes the run deadline itself (now plus the run
// budget); `run.deadline` is ignored.
ScheduleOutcome drive_goal(const session::SessionRun& run, std::string first_turn, const phases::RoutePlan& route);

// The second half of `drive_goal`, under `run.deadline`: `Completed` or `Failed`.
ScheduleOutcome run_goal_plan(const session::SessionRun& run, std::string first_turn, const phases::RoutePlan& route,
                              std::optional<plan::Plan> plan);

// The route event: class, depth, seats and the reason sentence.
void emit_route_event(const session::SessionRun& run, const phases::RoutePlan& route);

}  // namespace tolvar::agent::director
