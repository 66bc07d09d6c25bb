#pragma once

// The review step: the director's review team checks what has been built so
// far, one fix turn repairs its must-fix findings, and the same team reviews
// again. Critics stay advisory, so a review step is always accepted; but
// findings that survive the fix turn are weighed against the deterministic
// floor read from the disk, and when the floor agrees something is wrong the
// step carries the floor's items and ends blocked.

#include <string>
#include <vector>

#include "agent/director/outcomes.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/plan/plan.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// Drives `step` (a review step) with the review team of `route`'s team.
// The reply is always empty. Never fails.
StepOutcome drive_review_step(const session::SessionRun& run, const phases::RoutePlan& route,
                              const plan::PlanStep& step);

// What the disk says is wrong, in this order: the governance findings of the
// real source files (each prefixed "[governance] "), the objective floor of
// the route's kind, and a failed source-present check. Reads only the disk:
// no build runs and no fork opens. Whatever cannot be computed adds nothing.
std::vector<std::string> review_residual_floor_corroboration(const session::SessionRun& run,
                                                             const phases::RoutePlan& route);

}  // namespace tolvar::agent::director
