#pragma once

// The pipeline carried on one live base session, as `run` and `continue`
// drive it: a fresh workflow state, the printer of the run's progress, the
// stretches of phases up to the next gate (re-entered past the gates the
// `auto` tier approves), and the session ended before the closing report.

#include <iosfwd>
#include <optional>

#include "agent/pipeline/runner.hpp"
#include "agent/road/event_pump.hpp"
#include "agent/road/session_blocks.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_outcome.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/workflow_state.hpp"
#include "host/session/session.hpp"

namespace tolvar::agent::road {

// A recorded run that goes on from its gate: its state is carried on (the
// phase where it stood) instead of a new run's first state.
struct SessionResume {
  state::WorkflowState recorded;
  state::Gate gate = state::Gate::DocsConfirm;
};

// How the blocks ended, and the run's ending record when the last block
// ended the run (none while it waits at a gate).
struct SessionRunEnd {
  BlockOutcome outcome;
  std::optional<state::RunOutcome> ending;
};

// Runs the blocks from `start`, ends `session` whatever happens, then hands
// the last block's result to the run's road for its finishing and ending;
// every progress line is out on `err` (in the words of `format`) before it
// returns. Throws "failed to start agent" when the first state cannot be
// written and "continuous run block failed" when the run lock cannot be taken.
SessionRunEnd drive_session_pipeline(pipeline::AgentRunner runner, host::session::BaseSession& session,
                                    state::Phase start, state::TrustMode tier, std::ostream& err,
                                    const EventFormat& format, const std::optional<SessionResume>& resume = std::nullopt);

}  // namespace tolvar::agent::road
