/*
 * Turns what a driver returned into the single `RunOutcome` of the run. Both director entries meet
 * in `director_ending`, which either ends early or fills a `FinishRequest`; a continuous stretch
 * that delivers goes straight to `judged`. From there the run lock is taken, `finish_delivery`
 * does the work and `finished_outcome` makes the record. No state is kept between calls: the
 * choices rest on the driver's result, the route or requirement, and the source found on disk.
 */
#include "agent/road/endings.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "agent/quality/source_walk.hpp"
#include "agent/road/finishing.hpp"
#include "agent/road/outcome.hpp"
#include "agent/state/run_lock.hpp"
#include "i18n/catalog.hpp"
#include "agent/team/domain.hpp"

namespace tolvar::agent::road {

namespace {

using state::Phase;
using state::RunOutcome;

// Looks at the tree as it stands, not at what this run changed. A walk that throws counts as no
// source, so the run ends early instead of being judged.
bool has_real_source(const pipeline::AgentRunner& run) {
  try {
    return !quality::real_source_files(run.project_root).empty();
  } catch (const std::exception&) {
    return false;
  }
}

// The finishing writes the workspace's records, so it holds the run lock
// as the drivers do; a workspace another run holds is not judged over it.
std::optional<FinishResult> finish_locked(const pipeline::AgentRunner& run, const FinishRequest& request) {
  // Declared outside the `try` so that the lock object lives until `finish_delivery` has returned;
  // inside it, the lock object would be destroyed before the finishing began.
  std::optional<state::RunLock> lock;
  try {
    lock.emplace(state::acquire_run_lock(run.project_root));
  } catch (const std::exception& error) {
    run.say(i18n::t_args("road.not_judged", {error.what()}));
    return std::nullopt;
  }
  return finish_delivery(run, request);
}

// For a finishing that never started: the verdict is "not checked", yet the command fails, because
// a build that should have been judged was not.
RunOutcome unjudged(std::string reason) {
  RunOutcome outcome;
  outcome.verdict = state::RunVerdict::NotChecked;
  outcome.reason = std::move(reason);
  outcome.reached_delivery = true;
  outcome.fails_command = true;
  outcome.next_steps = {state::NextStep::Verify, state::NextStep::Review};
  return outcome;
}

RunOutcome judged(const pipeline::AgentRunner& run, const FinishRequest& request) {
  const std::optional<FinishResult> result = finish_locked(run, request);
  if (!result) return unjudged(std::string(i18n::t("road.reason_workspace_held")));
  return finished_outcome(request, *result, true);
}

// An empty `not_passed` means the build settled clean; a reason in it still lets the checks and
// the gate run but withholds delivery. The request class matters only when there is no source: a
// request that asked for no build but has source in the tree is judged like a build.
RunOutcome director_ending(const pipeline::AgentRunner& run, const phases::RoutePlan& route,
                           const std::optional<std::string>& not_passed,
                           const std::optional<team::Recipe>& recipe = std::nullopt) {
  if (route.request_class != phases::RequestClass::Build && !has_real_source(run)) {
    RunOutcome outcome;
    outcome.reason = i18n::t("road.reason_no_build_asked");
    outcome.next_steps = {state::NextStep::Review};
    return outcome;  // not checked, and no failure: nothing was to be built
  }
  if (!has_real_source(run)) return stopped_outcome(not_passed.value_or(std::string(i18n::t("road.reason_no_source"))), true);
  FinishRequest request;
  request.route = route;
  request.writes_pack = route.depth != phases::Depth::Fast;
  // Tests for presence, not text: an empty reason string still counts as unsettled.
  request.settled_clean = !not_passed;
  request.withheld_reason = not_passed.value_or("");
  request.recipe = recipe;
  return judged(run, request);
}

}  // namespace

RunOutcome end_director_build(const pipeline::AgentRunner& run, const phases::RoutePlan& route,
                              const director::DirectorBuildOutcome& built) {
  if (const auto* stopped = std::get_if<director::BuildStopped>(&built)) {
    // Asked before `director_ending`, which would end a request of another class than `Build` as
    // "no build asked", without a failure, and so lose the stop.
    if (!has_real_source(run)) return stopped_outcome(stopped->reason, true);
    return director_ending(run, route, stopped->reason);
  }
  const auto& finished = std::get<director::GoalFinished>(built);
  return director_ending(run, route, finished.not_passed, finished.recipe);
}

RunOutcome end_director_goal(const pipeline::AgentRunner& run, const phases::RoutePlan& route,
                             const director::GoalFinished& finished) {
  return director_ending(run, route, finished.not_passed, finished.recipe);
}

std::optional<RunOutcome> end_continuous_stretch(const pipeline::AgentRunner& run,
                                                 const continuous::ContinuousOutcome& stretch) {
  namespace kind = continuous::outcome;
  if (std::holds_alternative<kind::AtGate>(stretch) || std::holds_alternative<kind::PlanModeSkipped>(stretch))
    return std::nullopt;
  if (const auto* stop = std::get_if<kind::HardStop>(&stretch)) {
    if (stop->quality) return held_at_gate_outcome(*stop->quality);
    return stopped_outcome(stop->reason, true);
  }
  const auto& completed = std::get<kind::Completed>(stretch);
  // The lane is worked out again from the requirement. An empty one counts as delivering, so only
  // a lane that lists phases without `Delivery` is told by its own gate.
  const std::vector<Phase> lane = team::classify_domain(run.requirement).phases;
  const bool delivers = lane.empty() || std::find(lane.begin(), lane.end(), Phase::Delivery) != lane.end();
  if (delivers) return judged(run, FinishRequest{});
  // A lane without delivery (a lean change) is told by the gate it ran.
  RunOutcome outcome;
  outcome.gate_ran = completed.quality.has_value();
  if (completed.quality) {
    outcome.score = completed.quality->score;
    outcome.verdict = state::verdict_of_gate(true, completed.quality->passed);
    if (!outcome.passed()) {
      outcome.failures = completed.quality->findings;
      outcome.reason = i18n::t_args("road.reason_gate_unpassed", {completed.quality->score});
    }
  } else {
    outcome.reason = i18n::t("road.reason_lane_ungated");
  }
  outcome.reached_delivery = true;
  outcome.next_steps = {state::NextStep::Verify, state::NextStep::Review};
  // A gate that ran and did not pass fails the command; a lane that ran no gate ends unjudged but
  // does not fail it.
  outcome.fails_command = completed.quality.has_value() && !outcome.passed();
  return outcome;
}

}  // namespace tolvar::agent::road
