#pragma once

// The director's read-only honesty and quality read of what a build turn left
// on disk: real source must exist, the written code must pass the governance
// rules, the project's build and tests must pass (unless the turn itself ran
// them and the reply backs its green claim with evidence), a standard or deep
// build must clear the objective floor, and the engineering seats of the
// team review it. Lean and document goals stop after the cheap checks.

#include <optional>
#include <string>
#include <vector>

#include "agent/phases/route_plan.hpp"
#include "agent/session/consult.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// The findings, one line each, in the order the checks found them; empty
// when the work passed. Progress goes to the run's sink as "team · …"
// notices. `verification_observed`: the build turn ran a build/test command.
// A build without real source (for a goal that is not a document task) gives
// exactly one "source-present: FAILED — …" finding and runs nothing else.
// Never fails. The review seats take their forks from `seats_ahead` first
// (forks started while the caller's own checks ran); whatever no seat takes
// is ended before this returns.
std::vector<std::string> run_auto_qc(const session::SessionRun& run, const std::optional<std::string>& reply,
                                     const std::optional<phases::RoutePlan>& route, bool verification_observed,
                                     session::EarlyForks seats_ahead = {});

}  // namespace tolvar::agent::director
