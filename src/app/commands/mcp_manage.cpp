/*
 * Turns the words of one management action into calls on the entry functions of mcp_entries.hpp
 * and prints what came of them. The backend word becomes an ordered list of targets and the action
 * word a case, both settled before any configuration file is read or written. Installing and
 * removing check the name first and then walk the targets in that order, while listing ignores a
 * name. Refusals leave as `Error` with a catalogue message, and server names, descriptions and
 * paths pass through printable_mcp_text on their way to the output.
 */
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
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
namespace {

enum class Action { Install, List, Remove };

// The order of the returned list is the order of the work and of the printed report. The
// comparison is exact, so an empty word or one in other letter case throws.
std::vector<McpTarget> targets_of(std::string_view backend) {
  if (backend == "claude-code" || backend == "claude") return {McpTarget::ClaudeCode};
  if (backend == "codex") return {McpTarget::Codex};
  if (backend == "opencode") return {McpTarget::OpenCode};
  if (backend == "all") return {McpTarget::ClaudeCode, McpTarget::Codex, McpTarget::OpenCode};
  throw Error(i18n::t_args("mcp_cmd.unknown_backend", {backend}));
}

// Folds the aliases into one case each, "ls" into List for example. Any other word throws here, so
// the switch in run_mcp_manage needs no default.
Action action_of(std::string_view word) {
  if (word == "install" || word == "add") return Action::Install;
  if (word == "list" || word == "ls") return Action::List;
  if (word == "remove" || word == "rm" || word == "delete") return Action::Remove;
  throw Error(i18n::t_args("mcp_cmd.unknown_action", {word}));
}

// A first word with an http(s) scheme is a remote server's address; anything
// else is the program to start and its arguments.
McpServerSpec spec_of(const std::vector<std::string>& command) {
  // `command` must hold at least one word, because front() on an empty vector is undefined;
  // install checks that before it calls.
  McpServerSpec spec;
  const std::string& first = command.front();
  if (first.starts_with("http://") || first.starts_with("https://")) {
    spec.url = first;
    return spec;
  }
  spec.command = first;
  // For `npx -y pkg` the program is "npx" and the arguments are {"-y", "pkg"}; a single word gives
  // an empty range and so no arguments.
  spec.args.assign(command.begin() + 1, command.end());
  return spec;
}

// A name from the command line or a configuration file as it may be printed:
// its control characters cannot move the cursor or recolour the terminal.
std::string printable_mcp_text(std::string_view name) { return escape_for_terminal(name); }

// An entry without a name (or of blanks only) could be neither listed
// readably nor removed by name.
void check_server_name(const std::string& name) {
  if (text::trim(name).empty()) throw Error(std::string(i18n::t("mcp_cmd.empty_name")));
}

void install(const fs::path& root, const std::vector<McpTarget>& targets, const std::optional<std::string>& name,
             const std::vector<std::string>& command, std::ostream& out) {
  if (!name) throw Error(std::string(i18n::t("mcp_cmd.install_name_required")));
  check_server_name(*name);
  // any_of is false for an empty list, so this one test refuses both a missing command and one
  // made of blanks, and spec_of may then take the first word.
  const bool usable = std::any_of(command.begin(), command.end(),
                                  [](const std::string& word) { return !text::trim(word).empty(); });
  if (!usable) throw Error(std::string(i18n::t("mcp_cmd.command_required")));
  const McpServerSpec spec = spec_of(command);
  // A linked file or directory refuses the whole install, before any target is written.
  for (const McpTarget target : targets) refuse_linked_mcp_path(target, root);
  // Each target is reported right after its write, so when a later one throws, the output already
  // names those that hold the new entry.
  for (const McpTarget target : targets) {
    const fs::path written = merge_mcp_server(target, root, *name, spec);
    out << i18n::t_args("mcp_cmd.installed", {printable_mcp_text(*name), mcp_target_id(target)}) << "\n"
        << fmt::format("  \u2192 {}\n", printable_mcp_text(path_text(written)));
  }
  out << i18n::t("mcp_cmd.discover") << "\n";
}

void list_servers(const fs::path& root, const std::vector<McpTarget>& targets, std::ostream& out) {
  for (const McpTarget target : targets) {
    const std::vector<McpServerListing> servers = list_mcp_servers(target, root);
    // The title with its count is printed for an empty list too, so each target shows up in the
    // report even with 0 servers.
    out << i18n::t_args("mcp_cmd.list_title",
                        {mcp_target_id(target), std::to_string(servers.size()), mcp_target_label(target)})
        << "\n";
    if (servers.empty()) out << i18n::t("mcp_cmd.none") << "\n";
    for (const McpServerListing& server : servers)
      out << fmt::format("  \u2022 {}: {}\n", printable_mcp_text(server.name), printable_mcp_text(server.description));
  }
}

void remove_server(const fs::path& root, const std::vector<McpTarget>& targets, const std::optional<std::string>& name,
                   std::ostream& out) {
  if (!name) throw Error(std::string(i18n::t("mcp_cmd.name_required")));
  check_server_name(*name);
  bool removed_any = false;
  for (const McpTarget target : targets) {
    // False means this target has no such entry, which is no failure yet: with "all", an entry in
    // one of the three files is enough.
    if (!remove_mcp_server(target, root, *name)) continue;
    removed_any = true;
    out << i18n::t_args("mcp_cmd.removed", {printable_mcp_text(*name), mcp_target_id(target)}) << "\n";
  }
  if (!removed_any) throw Error(i18n::t_args("mcp_cmd.not_found", {printable_mcp_text(*name)}));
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
