#include "app/commands/mcp_manage.hpp"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "app/commands/ci.hpp"
#include "app/commands/mcp_entries.hpp"
#include "app/helpers.hpp"
#include "app/program_path.hpp"
#include "core/error.hpp"
#include "core/text.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
namespace {

enum class Action { Install, List, Remove };

std::vector<McpTarget> targets_of(std::string_view backend) {
  if (backend == "claude-code" || backend == "claude") return {McpTarget::ClaudeCode};
  if (backend == "codex") return {McpTarget::Codex};
  if (backend == "opencode") return {McpTarget::OpenCode};
  if (backend == "all") return {McpTarget::ClaudeCode, McpTarget::Codex, McpTarget::OpenCode};
  throw Error(fmt::format("unknown backend `{}` (use claude-code | codex | opencode | all)", backend));
}

Action action_of(std::string_view word) {
  if (word == "install" || word == "add") return Action::Install;
  if (word == "list" || word == "ls") return Action::List;
  if (word == "remove" || word == "rm" || word == "delete") return Action::Remove;
  throw Error(fmt::format("unknown action: '{}' (use install/list/remove)", word));
}

// A first word with an http(s) scheme is a remote server's address; anything
// else is the program to start and its arguments.
McpServerSpec spec_of(const std::vector<std::string>& command) {
  McpServerSpec spec;
  const std::string& first = command.front();
  if (first.starts_with("http://") || first.starts_with("https://")) {
    spec.url = first;
    return spec;
  }
  spec.command = first;
  spec.args.assign(command.begin() + 1, command.end());
  return spec;
}

// A name from the command line or a configuration file as it may be printed:
// its control characters cannot move the cursor or recolour the terminal.
std::string printable_mcp_text(std::string_view name) { return escape_for_terminal(name); }

// An entry without a name (or of blanks only) could be neither listed
// readably nor removed by name.
void check_server_name(const std::string& name) {
  if (text::trim(name).empty()) throw Error("server name must not be empty");
}

void install(const fs::path& root, const std::vector<McpTarget>& targets, const std::optional<std::string>& name,
             const std::vector<std::string>& command, std::ostream& out) {
  if (!name) throw Error("server name required: tolvar mcp-manage install <name> -- <command>");
  check_server_name(*name);
  const bool usable = std::any_of(command.begin(), command.end(),
                                  [](const std::string& word) { return !text::trim(word).empty(); });
  if (!usable) throw Error("command required after --: e.g. `-- npx -y @mcp/server-github`");
  const McpServerSpec spec = spec_of(command);
  // A linked file or directory refuses the whole install, before any target is written.
  for (const McpTarget target : targets) refuse_linked_mcp_path(target, root);
  for (const McpTarget target : targets) {
    const fs::path written = merge_mcp_server(target, root, *name, spec);
    out << fmt::format("[ok] Installed MCP server '{}' for {}.\n", printable_mcp_text(*name), mcp_target_id(target))
        << fmt::format("  \u2192 {}\n", printable_mcp_text(path_text(written)));
  }
  out << "  The base discovers this from its config file on next launch.\n";
}

void list_servers(const fs::path& root, const std::vector<McpTarget>& targets, std::ostream& out) {
  for (const McpTarget target : targets) {
    const std::vector<McpServerListing> servers = list_mcp_servers(target, root);
    out << fmt::format("{} MCP servers ({}) [{}]:\n", mcp_target_id(target), servers.size(), mcp_target_label(target));
    if (servers.empty()) out << "  (none configured)\n";
    for (const McpServerListing& server : servers)
      out << fmt::format("  \u2022 {}: {}\n", printable_mcp_text(server.name), printable_mcp_text(server.description));
  }
}

void remove_server(const fs::path& root, const std::vector<McpTarget>& targets, const std::optional<std::string>& name,
                   std::ostream& out) {
  if (!name) throw Error("server name required");
  check_server_name(*name);
  bool removed_any = false;
  for (const McpTarget target : targets) {
    if (!remove_mcp_server(target, root, *name)) continue;
    removed_any = true;
    out << fmt::format("[ok] Removed MCP server '{}' from {}.\n", printable_mcp_text(*name), mcp_target_id(target));
  }
  if (!removed_any) throw Error(fmt::format("MCP server '{}' not found in the selected backend(s).", printable_mcp_text(*name)));
}

}  // namespace

void run_mcp_manage(std::string_view action, const std::optional<std::string>& name,
                    const std::vector<std::string>& command, std::string_view backend,
                    const std::optional<fs::path>& project_root, std::ostream& out) {
  const fs::path root = project_root_or_cwd(project_root);
  const std::vector<McpTarget> targets = targets_of(backend);
  switch (action_of(action)) {
    case Action::Install: install(root, targets, name, command, out); break;
    case Action::List: list_servers(root, targets, out); break;
    case Action::Remove: remove_server(root, targets, name, out); break;
  }
}

}  // namespace tolvar::app::commands
