#pragma once

// Carrying a recorded run one block further: `tolvar continue` approves the
// gate the run waits at (or, after an interruption, the gate its phase
// implies), audits the approval and runs the block behind that gate; `revise`
// runs the block again with a revised requirement. The block runs on the
// base's per-phase runner, or on the offline templates when no base is
// recorded or chosen.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "agent/state/phase.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/command.hpp"
#include "app/commands/run_support.hpp"

namespace tolvar::app::commands {

// The input of the road that carries a recorded run on.
using agent::road::ResumeRequest;

// Runs exactly one block for the request and prints its summary. A block
// that fails before it moved the run on puts the loaded state back, so the
// run still waits at its gate.
void run_continuous_session(const ResumeRequest& request, CommandStreams io,
                            const BaseServices& services = default_base_services());

// Read from the recorded state by the road.
using agent::road::is_complete_run;
using agent::road::paused_gate;

// The gate a recorded run waits at; with none recorded, the gate the phase of
// an interrupted run implies (with a warning on `err`): its phase, or the
// gate it had just left when it stopped before its first phase moved on.
// Throws `Error` for a finished run, an unknown gate and a phase that
// implies none.
agent::state::Gate approve_active_gate(const agent::state::WorkflowState& state, std::ostream& err);

// The tier `continue` goes on in: the one asked for, else the one the run was
// started with when that was `auto`, else `guarded`. A `plan` run continues
// guarded: continuing it is asking for more than its plan.
agent::state::TrustMode continue_tier(const std::optional<agent::state::TrustMode>& asked,
                                      const agent::state::WorkflowState& state);

// The recorded run of the workspace: none when there is no state file;
// throws the corrupt-state error for a file that cannot be used.
std::optional<agent::state::WorkflowState> load_recorded_run(const std::filesystem::path& root);

// The audit clause of an approval: QK-FLOW-001, -002, -003 by gate.
std::string_view approval_clause(agent::state::Gate gate);

// `tolvar continue`.
int run_continue(const cmd::Continue& args, CommandStreams io,
                 const BaseServices& services = default_base_services());

}  // namespace tolvar::app::commands
