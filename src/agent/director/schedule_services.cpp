/*
 * Binds the real step drivers, final gate and learning hooks to the callables that
 * drive_plan_steps invokes.
 */
#include "agent/director/build_step.hpp"
#include "agent/director/fact_extract.hpp"
#include "agent/director/final_gate.hpp"
#include "agent/director/replan.hpp"
#include "agent/director/review_step.hpp"
#include "agent/director/scheduler.hpp"
#include "agent/director/wrap_up.hpp"

namespace tolvar::agent::director {

ScheduleServices default_schedule_services() {
  ScheduleServices services;
  services.drive_build = drive_build_step;
  services.drive_review = drive_review_step;
  services.final_gate = run_final_gate;
  // The lambda selects the overload that opens its own fork; the bare name is overloaded, so
  // std::function could not take it directly.
  services.replan = [](const session::SessionRun& run, plan::Plan& plan, const BlockedStep& blocked,
                       bool& replan_used) { replan_around_blocked_step(run, plan, blocked, replan_used); };
  services.extract_facts = maybe_extract_facts;
  services.ask_recipe = ask_recipe_ahead;
  services.wrap_up = [](const session::SessionRun& run, const phases::RoutePlan& route, const plan::Plan& plan,
                        const std::optional<team::AskedDistill>& asked) {
    // Reconciling comes first, so if it throws no recipe is drawn up and the scheduler settles
    // without one.
    reconcile_memory(run);
    return success_recipe_candidate(run, route.kind, plan.steps, asked);
  };
  services.calibrate = calibrate_schedule_sizing;
  return services;
}

}  // namespace tolvar::agent::director
