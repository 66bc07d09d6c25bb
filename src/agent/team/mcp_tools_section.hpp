#pragma once

// The "Available MCP tools" section of the coach files and phase prompts: the
// MCP servers the project configured in `.mcp.json`, by name, with the
// command line or URL that reaches each. Only reads; never fails.

#include <filesystem>
#include <string>

namespace tolvar::agent::team {

// The section for the project's `.mcp.json`; empty text when the file is
// missing, unreadable, not JSON, or lists no server.
std::string render_mcp_tools_section(const std::filesystem::path& project_root);

}  // namespace tolvar::agent::team
