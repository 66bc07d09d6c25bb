#pragma once

// Whether a build step did what the plan says it must do, decided from the
// disk, the project's own build and runtime and the review team, never from
// what the base said. Every step is judged by what it is for (step_purpose):
// the contract step on its documents and the contract read from them, QA's
// tests on loading (they pass or fail with the code, at the code steps and
// the final gate), any other by its acceptance kind (a build-test step runs
// the tests); declared evidence is judged entry by entry on top of that,
// never in its place. The build step driver runs
// this after every turn of a step and builds its verdict and fix directive
// from the result.

#include <string_view>

#include "agent/director/step_evidence.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/plan/plan.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// The start of the one gap of a build-test step whose build and tests could
// not run; what the check found follows it.
inline constexpr std::string_view kBuildTestNotChecked = "build/test not checked (not passed): ";

// By acceptance kind, real source is checked first for the engineering seats
// (a document seat's source-present step passes without any check); a check
// that could not run passes without positive evidence, except a build-test
// step's build and tests, which are what that step is for: not run, the step
// is not checked and does not pass (one gap, kBuildTestNotChecked and the
// check's lines). review-clean has the
// engineering seats of `route`'s team review the work. Never fails.
StepCheck verify_step_acceptance(const session::SessionRun& run, const phases::RoutePlan& route,
                                 const plan::PlanStep& step, const StepCheckers& checkers = {});

}  // namespace tolvar::agent::director
