#pragma once

// What a director schedule does after the delivery is decided, so the next
// run starts a little wiser: on a clean deliberate build the base reconciles
// the project's lesson memory and a success recipe of the plan is drawn up
// (the schedule hands it back; the road records it once it delivers);
// on every finish the request's predicted size is compared with what was
// built. All of it is best-effort: no failure here touches the delivery.

#include <cstddef>
#include <optional>
#include <vector>

#include "agent/learning/sizing_calibration.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/plan/plan.hpp"
#include "agent/session/session_run.hpp"
#include "agent/team/recipe_recall.hpp"
#include "agent/team/recipes.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::director {

// Groups of lessons put to the base per reconcile.
inline constexpr std::size_t kMaxReconcileGroups = 8;

// Asks the base, on one read-only fork, for an ADD / UPDATE / INVALIDATE
// verdict on each of the first groups of closely related lessons, and hands
// the verdicts to the lesson memory.
void reconcile_memory(const session::SessionRun& run);

// The recipe's read-only consult of a finished plan, asked now on its own
// fork so it can run beside the work that decides whether the build is
// clean. None, asking nothing, when recipes are off or nothing was built.
std::optional<team::AskedDistill> ask_recipe_ahead(const session::SessionRun& run,
                                                   const std::vector<plan::PlanStep>& steps);

// The success recipe of a clean build's plan, enriched by a read-only
// consult of the base, not yet recorded: the road keeps it only once the
// build is delivered. None when recipes are off or nothing was built. A
// consult asked ahead on the same plan skeleton is taken instead of asking
// again; one asked on other steps is not.
std::optional<team::Recipe> success_recipe_candidate(const session::SessionRun& run, team::TaskKind kind,
                                                     const std::vector<plan::PlanStep>& steps,
                                                     const std::optional<team::AskedDistill>& ahead = std::nullopt);

// Records the plan of a clean build as a success recipe in the user's
// recipe store, enriched by a read-only consult of the base.
void record_success_recipe(const session::SessionRun& run, team::TaskKind kind,
                           const std::vector<plan::PlanStep>& steps);

// A route as the sizing calibration reads it: its class word and depth.
learning::RoutedSizing routed_sizing(const phases::RoutePlan& route);

// The sizing tier the plan actually came to: 0 without a done build step,
// 1 with one, 2 with more.
learning::SizeRank observed_size_tier(const std::vector<plan::PlanStep>& steps);

// Counts the finished request in the project's sizing calibration.
void calibrate_schedule_sizing(const session::SessionRun& run, const phases::RoutePlan& route,
                               const std::vector<plan::PlanStep>& steps);

// The whole wrap-up, in order: reconcile and recipe when `clean` and the
// route is not fast, then the sizing calibration.
void wrap_up_schedule(const session::SessionRun& run, const phases::RoutePlan& route,
                      const std::vector<plan::PlanStep>& steps, bool clean);

}  // namespace tolvar::agent::director
