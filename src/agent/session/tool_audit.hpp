#pragma once

// Checking one tool call the base streamed against the governance rules and
// writing its audit row. The checks depend on the kind of tool: a shell
// command goes through the destructive-command check; a file write through
// the irreversible-write floor and then the project's content rules; every
// other tool is allowed without a look.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/pipeline/runner.hpp"
#include "governance/decision.hpp"
#include "governance/policy.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::agent::session {

using runtime::classify_tool;
using runtime::ToolClass;

// The input's "command" string, else its "cmd" string, else empty.
std::string tool_command_text(const nlohmann::json& input);

// Whether the run builds a static front end only (no server), so the
// whole-server content rules apply only to files that look like a server.
bool is_static_frontend_only(const state::RunContext& run);

// The decision of one call: the destructive-command check for a command
// (the policy plays no part there), the write floor and then the content
// rules under `policy` for a write, nothing for any other tool.
governance::Decision decide_tool_call(ToolClass kind, const nlohmann::json& input,
                                      const governance::GovernancePolicy& policy, bool static_frontend_only);

// Checks the call and appends one row to the project's tool-call audit log:
// `subject` as its file (credentials masked), "block" when a check fired,
// else "allow", the run's slug as its session. Judged under the policy the
// run started with, and gives that decision (a pass when the check itself
// failed). Never fails; a row that cannot be written is dropped.
governance::Decision record_tool_call_audit(const pipeline::AgentRunner& run, std::string_view tool_name,
                                            std::string_view subject, const nlohmann::json& input);

}  // namespace tolvar::agent::session
