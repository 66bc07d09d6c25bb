#pragma once

// What every MCP tool shares: how it reads its arguments, which project it
// works on and how its JSON answer becomes text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/mcp/json_rpc.hpp"

namespace tolvar::app::mcp {

// Where the server runs: the directory tools default to.
struct ToolContext {
  std::filesystem::path cwd;
};

// The argument `name` when `args` is an object holding it as text; any other
// value (missing, null, a number, an array...) counts as absent.
std::optional<std::string> text_argument(const json::Value& args, std::string_view name);

// The same, absent as the empty text.
std::string text_argument_or_empty(const json::Value& args, std::string_view name);

// The trimmed `project_root` argument when it is not blank (a relative one
// taken from the server's directory), else the server's directory. Nothing
// checks that the directory exists; project_root_refusal says whether it may
// be used.
std::filesystem::path tool_project_root(const json::Value& args, const ToolContext& context);

// Why a tool may not act on the `project_root` it was given: the tools act on
// the server's own project, its root and the folders below it, never on
// another one (links resolved). Nothing when the root may be used.
std::optional<std::string> project_root_refusal(const json::Value& args, const ToolContext& context);

// Two-space indented, one member or element a line, keys sorted, no line
// feed at the end; "{}" when the value cannot be rendered.
std::string tool_json_text(const Json& value);

}  // namespace tolvar::app::mcp
