#pragma once

// The answer to one JSON-RPC request of the MCP server: the method table,
// and `tools/call` dispatched to the six tools.

#include <functional>
#include <iosfwd>
#include <optional>

#include "app/mcp/json_rpc.hpp"
#include "app/mcp/tool_support.hpp"
#include "governance/policy.hpp"

namespace tolvar::app::mcp {

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kServerName = "tolvar-governance";

// What the server holds for its whole life.
struct ServerState {
  ToolContext tools;
  governance::GovernancePolicy policy;      // loaded once at start; `govern_file` judges with it
  std::function<std::ostream&()> warnings;  // where a broken rules.toml met by a tool is reported
};

// The reply to a request that was read; none for a request without an id
// and for the `initialized` notifications. `line` is the request's text,
// from which the verdict tools read every value of an argument given twice.
std::optional<JsonRpcResponse> handle_rpc(const JsonRpcRequest& request, const ServerState& state,
                                          std::string_view line = {});

// The reply to `tools/call`: the tool result, or -32602 for an unknown tool name.
JsonRpcResponse call_tool(const JsonRpcRequest& request, Json id, const ServerState& state,
                          std::string_view line = {});

}  // namespace tolvar::app::mcp
