#pragma once

// A stretch of the nine-phase pipeline carried on one live base session: one
// directive turn per phase, the workspace checked after each, the review
// team heard at each review point, and a stop at the first confirmation
// gate. The caller opened the session and holds the run lock; it decides
// what follows a gate. Everything the user sees goes through the run's sink.

#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "agent/pipeline/runner.hpp"
#include "agent/quality/gate_verdict.hpp"
#include "agent/state/phase.hpp"
#include "host/session/session.hpp"
#include "platform/clock.hpp"

namespace tolvar::agent::continuous {

namespace outcome {
// Every phase of the stretch ran (or it had none). `quality`: what the
// stretch's quality gate came to, when it had one.
struct Completed {
  std::optional<quality::GateVerdict> quality{};
};
// Stopped at a confirmation gate, recorded as the run's active gate.
struct AtGate {
  state::Gate gate = state::Gate::DocsConfirm;
};
// The plan tier met a phase that writes: nothing of it ran or was recorded.
struct PlanModeSkipped {};
// A phase failed or a hard gate held the run; the reason says which.
// `quality`: the gate's verdict when it was the gate that judged the build
// and held it (none when the gate could not be had at all).
struct HardStop {
  std::string reason;
  std::optional<quality::GateVerdict> quality{};
};
}  // namespace outcome
using ContinuousOutcome =
    std::variant<outcome::Completed, outcome::AtGate, outcome::PlanModeSkipped, outcome::HardStop>;

// Runs the stretch that starts at `start` (`research`: a fresh run) under a
// run deadline taken now. Never throws for what the base or the workspace
// does; a stop request ends the current turn as a failure.
ContinuousOutcome run_continuous_pipeline(const pipeline::AgentRunner& context, host::session::BaseSession& session,
                                          state::Phase start, const platform::Clock& clock = platform::steady_clock(),
                                          std::stop_token stop = {});

}  // namespace tolvar::agent::continuous
