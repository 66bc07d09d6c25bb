#pragma once

// `tolvar mcp-manage`: registers an MCP server with one base or all three,
// lists the servers each base has registered, and removes one by name. Each
// base finds MCP servers only in its own configuration file in the project,
// so `--backend` picks the file; the file work is mcp_entries.hpp's.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::commands {

// Runs one action (install/add, list/ls, remove/rm/delete) for the targets of
// `backend` in order, printing its report lines on `out`. Throws `Error` with
// the command's message; with several targets it stops at the first failure,
// the targets done before keeping their change (a configuration file or
// directory that is a symbolic link refuses an install before any target is
// written). An empty server name is refused. Names and descriptions are
// printed with their control characters escaped.
void run_mcp_manage(std::string_view action, const std::optional<std::string>& name,
                    const std::vector<std::string>& command, std::string_view backend,
                    const std::optional<std::filesystem::path>& project_root, std::ostream& out);

}  // namespace tolvar::app::commands
