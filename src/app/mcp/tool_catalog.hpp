#pragma once

// The six tools the MCP server offers, in the order `tools/list` gives them.

#include "app/mcp/json_rpc.hpp"

namespace tolvar::app::mcp {

// The `tools` array: for each tool its name, description and input schema
// (every argument text; only the two verdict tools list `required`).
Json tool_catalog();

}  // namespace tolvar::app::mcp
