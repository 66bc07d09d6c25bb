/*
 * Routes one parsed JSON-RPC request to its reply. handle_rpc first drops requests without an id,
 * then checks the protocol version, then picks the method; tools/call goes on through call_tool
 * and run_tool, and the tool's output comes back wrapped as an MCP result. Two kinds of failure
 * stay apart: an unknown method or tool becomes a JSON-RPC error, while a blocked verdict or
 * refused project root is an ordinary result with isError set. The server state is only read here.
 */
#include "app/mcp/dispatch.hpp"

#include <string>
#include <utility>

#include "app/mcp/governance_tools.hpp"
#include "app/mcp/project_tools.hpp"
#include "app/mcp/tool_catalog.hpp"
#include "app/mcp/tool_support.hpp"
#include "core/version.hpp"

namespace tolvar::app::mcp {

namespace {

Json initialize_result() {
  return Json{{"capabilities", Json{{"tools", Json::object()}}},
              {"protocolVersion", kProtocolVersion},
              {"serverInfo", Json{{"name", kServerName}, {"version", kVersion}}}};
}

Json tool_result(ToolOutput output) {
  return Json{{"content", Json::array({Json{{"text", std::move(output.text)}, {"type", "text"}}})},
              {"isError", output.blocked}};
}

// An empty return means that no tool has this name, which call_tool turns into an error reply; a
// refusal by a known tool is still an output. The raw line goes only to the two verdict tools,
// since the others read the parsed arguments alone.
std::optional<ToolOutput> run_tool(std::string_view name, const json::Value& args, std::string_view line,
                                   const ServerState& state) {
  if (name == "govern_file") return govern_file(tool_arguments(args, line), state.tools, state.policy);
  if (name == "govern_command") return govern_command(tool_arguments(args, line), state.tools);
  const bool takes_root =
      name == "plan_status" || name == "contract_check" || name == "lessons_recall" || name == "governance_summary";
  // The root is checked before any of these four tools runs, so a refused one is never read from.
  // The verdict tools skip this because they judge in the server's own directory.
  if (takes_root) {
    if (std::optional<std::string> refusal = project_root_refusal(args, state.tools))
      return ToolOutput{.text = std::move(*refusal), .blocked = true};
  }
  if (name == "plan_status") return ToolOutput{.text = tool_json_text(plan_status(args, state.tools))};
  if (name == "contract_check") return ToolOutput{.text = tool_json_text(contract_check(args, state.tools))};
  if (name == "lessons_recall") return ToolOutput{.text = tool_json_text(lessons_recall(args, state.tools))};
  if (name == "governance_summary") {
    return ToolOutput{.text = tool_json_text(governance_summary(args, state.tools, state.warnings))};
  }
  return std::nullopt;
}

}  // namespace

JsonRpcResponse call_tool(const JsonRpcRequest& request, Json id, const ServerState& state, std::string_view line) {
  const json::Value& params = request.params;
  std::string name;
  json::Value args = json::Value::object();
  // Params that are no object, or a name that is missing or not a string, leave the name empty;
  // run_tool matches nothing and the reply is "unknown tool: ".
  if (params.is_object()) {
    if (const auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
    if (const auto it = params.find("arguments"); it != params.end()) args = *it;
  }
  std::optional<ToolOutput> output = run_tool(name, args, line, state);
  if (!output) return error_response(std::move(id), kInvalidParams, "unknown tool: " + name);
  return result_response(std::move(id), tool_result(std::move(*output)));
}

std::optional<JsonRpcResponse> handle_rpc(const JsonRpcRequest& request, const ServerState& state,
                                          std::string_view line) {
  // This comes before every other check, so a tools/call without an id runs no tool and a wrong
  // version without an id gets no error.
  if (!request.id) return std::nullopt;
  Json id = reply_id(*request.id);
  if (request.jsonrpc != "2.0") {
    return error_response(std::move(id), kInvalidRequest,
                          "Invalid Request: jsonrpc must be \"2.0\" (got " + debug_form(request.jsonrpc) + ")");
  }
  const std::string& method = request.method;
  if (method == "initialize") return result_response(std::move(id), initialize_result());
  if (method == "tools/list") return result_response(std::move(id), Json{{"tools", tool_catalog()}});
  if (method == "tools/call") return call_tool(request, std::move(id), state, line);
  // `ping` is part of the base protocol: a client's liveness check expects an empty result.
  if (method == "shutdown" || method == "ping") return result_response(std::move(id), Json::object());
  // Reached only when the notification carries an id; it still gets no reply, instead of falling
  // through to "method not found".
  if (method == "initialized" || method == "notifications/initialized") return std::nullopt;
  return error_response(std::move(id), kMethodNotFound, "method not found: " + method);
}

}  // namespace tolvar::app::mcp
