#pragma once

// Where each driver's road ends: the driver's own result, the common
// finishing for a road that built something, and the ending record made
// from both. The command line and the terminal UI call these after their
// driver returns, so every road is judged the same way.

#include <optional>

#include "agent/continuous/pipeline.hpp"
#include "agent/director/goal_run.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/state/run_outcome.hpp"

namespace tolvar::agent::road {

// The director's build: a stop with no real source on disk ends there; any
// other build is recorded and judged, and delivered only when it settled
// clean and passed the gate. A request that asked for no build is not
// judged: it ends "not checked" without failing the command.
state::RunOutcome end_director_build(const pipeline::AgentRunner& run, const phases::RoutePlan& route,
                                     const director::DirectorBuildOutcome& built);

// The same for the UI's goal run, whose driver reports a `GoalFinished`.
state::RunOutcome end_director_goal(const pipeline::AgentRunner& run, const phases::RoutePlan& route,
                                    const director::GoalFinished& finished);

// A continuous stretch: none while it waits at a gate or skipped its
// writing phases under the plan tier; a stop is not passed; a lane that ends
// in delivery is judged and delivered; a lane without delivery is judged by
// the gate it ran (or not checked when it ran none).
std::optional<state::RunOutcome> end_continuous_stretch(const pipeline::AgentRunner& run,
                                                        const continuous::ContinuousOutcome& stretch);

}  // namespace tolvar::agent::road
