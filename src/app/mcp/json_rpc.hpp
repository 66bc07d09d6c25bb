#pragma once

// JSON-RPC 2.0 as the MCP server speaks it, one message per line: the strict
// request reader, the reply record and its line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"

namespace tolvar::app::mcp {

// Every value the server builds: objects keep their members in ascending
// byte order of their keys, whatever order they were added in.
using Json = nlohmann::json;

inline constexpr std::int32_t kParseError = -32700;
inline constexpr std::int32_t kInvalidRequest = -32600;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInvalidParams = -32602;

struct JsonRpcRequest {
  std::string jsonrpc;            // empty when absent
  std::optional<json::Value> id;  // absent, or null: no id
  std::string method;
  json::Value params;  // null when absent

  static constexpr std::string_view json_name = "JsonRpcRequest";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("jsonrpc", &JsonRpcRequest::jsonrpc), field("id", &JsonRpcRequest::id),
                           field("method", &JsonRpcRequest::method, json::kRequired),
                           field("params", &JsonRpcRequest::params));
  }
};

// The request `text` holds: one object (other members ignored, none given
// twice) or the positional array [jsonrpc, id, method, params?], and nothing
// after it. None when the text is anything else.
std::optional<JsonRpcRequest> read_request(std::string_view text);

struct JsonRpcError {
  std::int32_t code = 0;
  std::string message;
};

struct JsonRpcResponse {
  Json id;  // null when no id could be read
  std::variant<Json, JsonRpcError> outcome;
};

JsonRpcResponse result_response(Json id, Json result);
JsonRpcResponse error_response(Json id, std::int32_t code, std::string message);

// The request's id as the reply carries it.
Json reply_id(const json::Value& id);

// The reply to a line that is no request: "Invalid Request" with its id when
// the line is an object with an "id" member, else "Parse error" with id null.
JsonRpcResponse unreadable_line_response(std::string_view text);

// The reply as one compact line ending in a line feed; `jsonrpc`, `id`, then
// `result` or `error` (`code`, `message`), in that order.
std::string response_line(const JsonRpcResponse& response);

// `text` in double quotes as a debug view shows it: `"` and `\` escaped,
// tab, carriage return, line feed and NUL as \t \r \n \0, every other control
// or non-printable character as \u{hex}.
std::string debug_form(std::string_view text);

}  // namespace tolvar::app::mcp
