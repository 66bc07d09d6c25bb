#pragma once

// Governing the tool calls a base streams during a turn on the live session.
// Each call is checked against the governance rules as it arrives, shown to
// the user and audited; a call that trips a clause is recorded as "block"
// and reported. Nothing here answers the base: whether a tool may run is
// decided only at the base's approval requests.

#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/state/phase.hpp"
#include "governance/policy.hpp"

namespace tolvar::agent::session {

// Writes `.tolvar/governance-context.json` (whether the project is a static
// front end with no server, for the `hook` command) and gives the flag
// written. Every failure is dropped.
bool write_governance_context(const pipeline::AgentRunner& run);

// One governed call: rewrites the governance context, decides by tool class
// (command, write, other), surfaces a base question or plan-mode exit as a
// notice, sends the tool-use event, appends one audit row (credentials in
// the target masked) and, when a clause fired, the blocked notice naming
// `phase`. `policy` is the one the caller loaded for the turn. Never fails.
void govern_tool_call(const pipeline::AgentRunner& run, const events::EventSink& sink,
                      const governance::GovernancePolicy& policy, state::Phase phase, std::string_view tool_name,
                      const nlohmann::json& input);

}  // namespace tolvar::agent::session
