#pragma once

// Checking one tool call the base streamed (or asked approval for) against
// the governance rules and writing its audit row. The call is read and
// judged by governance's one reader and judge (governance/tool_call.hpp),
// in the project's place, as the hook and the MCP tools judge it.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/pipeline/runner.hpp"
#include "governance/decision.hpp"
#include "governance/policy.hpp"
#include "governance/tool_call.hpp"

namespace tolvar::agent::session {

// The call of `tool_name` with `input` as governance reads it: the JSON
// input flattened to its texts (an input that is not an object, or a judged
// member of another shape than text or null, makes it unreadable).
governance::ToolCall read_session_tool_call(std::string_view tool_name, const nlohmann::json& input);

// What a row and a notice name as the call's target: its first command or
// its first path; empty for any other call.
std::string tool_call_target(const governance::ToolCall& call);

// Whether the run builds a static front end only (no server), so the
// whole-server content rules apply only to files that look like a server.
bool is_static_frontend_only(const state::RunContext& run);

// The decision of one call, judged where the project lies (its root as the
// working directory, HOME as `~`), every finding of the rule table kept.
governance::Decision decide_tool_call(const governance::ToolCall& call, const std::filesystem::path& project_root,
                                      const governance::GovernancePolicy& policy, bool static_frontend_only);

// Checks the call and appends one row to the project's tool-call audit log:
// `subject` as its file (credentials masked), "block" when a check fired,
// else "allow", the run's slug as its session. Judged under the policy the
// run started with, and gives that decision; a check that could not finish
// blocks a write or a command. A row that cannot be written is dropped.
governance::Decision record_tool_call_audit(const pipeline::AgentRunner& run, std::string_view tool_name,
                                            std::string_view subject, const nlohmann::json& input);

}  // namespace tolvar::agent::session
