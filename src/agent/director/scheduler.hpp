#pragma once

// Carries a synthesised plan to its end on the run's one live base session:
// one ready step at a time, built by its seat or checked by the review team,
// every status change written to `.tolvar/plan.json` at once. The schedule
// stops early on a run of same-kind failures, a cap on step starts or the
// run's time budget, re-plans once around a step that blocks, and then
// settles through the final gate, records completion, delivers (or withholds)
// and, after a clean deliberate build, wraps up the run's learning.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/director/fact_extract.hpp"
#include "agent/director/final_gate.hpp"
#include "agent/director/outcomes.hpp"
#include "agent/director/replan.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/plan/plan.hpp"
#include "agent/session/session_run.hpp"
#include "agent/team/recipe_recall.hpp"
#include "agent/team/recipes.hpp"

namespace tolvar::agent::director {

// Steps started by one schedule at most; a longer plan leaves the rest
// pending and the run not clean.
inline constexpr std::size_t MAX_STEP_TRANSITIONS = 32;

// The operations a schedule draws on. `default_schedule_services()` gives the
// real ones; a test names others. The three that return a value must be set;
// an empty learning or delivery callable is skipped.
struct ScheduleServices {
  // Builds one build step to its acceptance (with fix rounds); `progress` is
  // the plan-progress text for the step, `downstream` how many steps wait on
  // it; `reflected_signatures` spans the whole schedule. `seats_ahead` is
  // given for the step after which only the final gate remains: the review
  // seats' forks started during its last checks are left there for the gate.
  std::function<StepOutcome(const session::SessionRun&, const phases::RoutePlan&, const plan::PlanStep&,
                            std::string_view progress, std::set<std::string>& reflected_signatures,
                            std::size_t downstream, session::EarlyForks* seats_ahead)>
      drive_build;
  // Has the route's review team check the work so far (one fix turn between
  // two reviews).
  std::function<StepOutcome(const session::SessionRun&, const phases::RoutePlan&, const plan::PlanStep&)>
      drive_review;
  // The bounded QC-and-fix loop over the whole build; its first review
  // takes the forks the last build step started, if any.
  std::function<FinalGateOutcome(const session::SessionRun&, std::string reply, std::string_view heading,
                                 const std::optional<phases::RoutePlan>&, bool verification_observed,
                                 session::EarlyForks seats_ahead)>
      final_gate;
  // One bounded attempt to route around a blocked step; may change the plan.
  std::function<void(const session::SessionRun&, plan::Plan&, const BlockedStep&, bool& replan_used)> replan;
  // Durable project facts after a done build step (`done_build_steps` from 1).
  std::function<void(const session::SessionRun&, const std::optional<phases::RoutePlan>&,
                     std::size_t done_build_steps, const FactsTurn&)>
      extract_facts;
  // Told whether the schedule settled clean. The run's road judges and
  // delivers the build after the schedule returns, so by default none.
  std::function<void(const pipeline::AgentRunner&, const phases::RoutePlan&, bool clean)> finalize;
  // The success recipe's consult of a plan whose steps are all done, asked
  // beside the final gate where forks run at once; its answer is used only
  // if the build turns out clean.
  std::function<std::optional<team::AskedDistill>(const session::SessionRun&, const std::vector<plan::PlanStep>&)>
      ask_recipe;
  // Memory reconcile of a clean deliberate build, and its success recipe
  // drawn up for the road to keep once it delivers (taking the consult asked
  // beside the gate, if one was).
  std::function<std::optional<team::Recipe>(const session::SessionRun&, const phases::RoutePlan&, const plan::Plan&,
                                            const std::optional<team::AskedDistill>& asked)>
      wrap_up;
  // How the route's predicted size compared with the build steps done.
  std::function<void(const session::SessionRun&, const phases::RoutePlan&, const std::vector<plan::PlanStep>&)>
      calibrate;
};

ScheduleServices default_schedule_services();

// Drives `plan` (changed in place) to its end. `Unavailable` when the very
// first step is a build step the base never worked on: that step is back to
// pending and nothing else runs, so the caller can fall back to one
// end-to-end turn. Otherwise `Completed` with the last non-empty reply of a
// step or of the final gate. A stop requested on `run.stop` ends the schedule
// between steps with a cancelled runtime error, writing nothing further.
ScheduleOutcome drive_plan_steps(const session::SessionRun& run, const phases::RoutePlan& route, plan::Plan& plan,
                                 const ScheduleServices& services);

ScheduleOutcome drive_plan_steps(const session::SessionRun& run, const phases::RoutePlan& route, plan::Plan& plan);

}  // namespace tolvar::agent::director
