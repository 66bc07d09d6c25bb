#pragma once

// MCP server entries in the bases' own configuration files in the project:
// Claude Code's `.mcp.json` (member "mcpServers"), Codex's
// `.codex/config.toml` (tables `[mcp_servers.<name>]`) and OpenCode's
// `opencode.json` (member "mcp"). A write keeps everything else the file
// holds: other servers and settings, and in the TOML file its comments and
// layout byte for byte. A file whose content cannot be understood is never
// overwritten: the operation fails with a message naming the file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::commands {

// In the order in which several targets are always handled.
enum class McpTarget { ClaudeCode, Codex, OpenCode };

// "claude-code", "codex", "opencode".
std::string_view mcp_target_id(McpTarget target);
// ".mcp.json", ".codex/config.toml", "opencode.json".
std::string_view mcp_target_label(McpTarget target);
// The target's file in the project root.
std::filesystem::path mcp_target_path(McpTarget target, const std::filesystem::path& project_root);

// What to register: a local server started by `command` with `args` and
// `env`, or a remote one reached at `url`.
struct McpServerSpec {
  std::optional<std::string> command = {};
  std::vector<std::string> args = {};
  std::map<std::string, std::string> env = {};
  std::optional<std::string> url = {};
};

struct McpServerListing {
  std::string name;
  std::string description;
};

// Adds the entry `name`, or replaces an entry of that name whole; returns the
// path written. Throws `Error` on a refused file (one that cannot be
// understood, or one reached through a link) or a failed write.
std::filesystem::path merge_mcp_server(McpTarget target, const std::filesystem::path& project_root,
                                       const std::string& name, const McpServerSpec& spec);

// Removes the entry `name`; false (and nothing written) when there is none.
// Throws `Error` like merge_mcp_server when it would have to write.
bool remove_mcp_server(McpTarget target, const std::filesystem::path& project_root, const std::string& name);

// The entries with a one-line description each: `.mcp.json` and
// `opencode.json` in byte order of names, `config.toml` in document order.
std::vector<McpServerListing> list_mcp_servers(McpTarget target, const std::filesystem::path& project_root);

// The text of a Codex `config.toml` with the entry `name` added or replaced,
// everything outside it unchanged. Throws `toml_splice::InvalidToml` when
// `text` is not valid TOML and `Error` when the edit fails.
std::string codex_config_with_server(std::string_view text, const std::string& name, const McpServerSpec& spec);

// Throws `Error` when the target's file, or a directory on the way to it
// below the project root (`.codex`), is a symbolic link: a write would land
// wherever the link points, outside the project.
void refuse_linked_mcp_path(McpTarget target, const std::filesystem::path& project_root);

// Replaces the target's file whole (through a temporary file beside it and a
// rename), creating its directory when missing; neither is ever reached
// through a symbolic link. Throws `Error` naming the file on failure.
void write_mcp_config(McpTarget target, const std::filesystem::path& project_root, std::string_view content);

}  // namespace tolvar::app::commands
