#include "app/commands/history.hpp"

#include <ostream>

#include <fmt/format.h>

#include "agent/state/workflow_state.hpp"
#include "app/commands/command_helpers.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/regular_file.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
namespace state = agent::state;

namespace {

fs::path snapshot_path(const fs::path& root, std::string_view name) {
  return state::history_dir(root) / (std::string(name) + ".json");
}

// The phase a snapshot records; "?" when it cannot be read or parsed.
std::string snapshot_phase(const fs::path& root, std::string_view name) {
  const auto read = files::read_regular_file(snapshot_path(root, name), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return "?";
  try {
    return state::deserialize_workflow_state(read.bytes).phase;
  } catch (const std::exception&) {
    return "?";
  }
}

std::string current_phase_or_none(const fs::path& root) {
  const auto current = state::read_workflow_state(root);
  return current ? current->phase : "none";
}

}  // namespace

void run_history(const std::optional<fs::path>& project_root, std::ostream& out) {
  const fs::path root = workspace_root(project_root);
  const std::vector<std::string> names = state::list_history_snapshots(root);
  if (names.empty()) {
    out << "No snapshots yet. Snapshots are created automatically on every phase transition.\n"
        << "Run `tolvar run` / `tolvar continue` to advance the pipeline.\n";
    return;
  }
  out << "Available rollback snapshots (newest first):\n\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out << fmt::format("  {}  →  phase: {}{}\n", names[i], snapshot_phase(root, names[i]), i == 0 ? " (latest)" : "");
  }
  out << "\nRoll back with:  tolvar rollback latest\n";
}

std::string choose_snapshot(std::string_view selector, const std::vector<std::string>& names) {
  if (selector == "latest" && !names.empty()) return names.front();
  std::vector<const std::string*> matches;
  for (const std::string& name : names)
    if (std::string_view(name).starts_with(selector)) matches.push_back(&name);
  if (matches.empty()) throw Error(i18n::t_args("cmd_error.no_snapshot_match", {selector}));
  if (matches.size() > 1)
    throw Error(i18n::t_args("cmd_error.snapshot_ambiguous", {selector, std::to_string(matches.size())}));
  return *matches.front();
}

void run_rollback(std::string_view selector, const std::optional<fs::path>& project_root, std::ostream& out) {
  const fs::path root = workspace_root(project_root);
  const std::vector<std::string> names = state::list_history_snapshots(root);
  if (names.empty()) throw Error(std::string(i18n::t("cmd_error.no_snapshots")));
  const std::string name = choose_snapshot(selector, names);
  const std::string before = current_phase_or_none(root);

  const auto read = files::read_regular_file(snapshot_path(root, name), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) {
    const std::string why = read.outcome == files::ReadOutcome::NotRegular
                                ? std::string(i18n::t("cmd_error.snapshot_not_regular"))
                                : std::error_code(read.error, std::generic_category()).message();
    throw Error(i18n::t_args("cmd_error.snapshot_missing", {name, why}));
  }
  state::WorkflowState restored;
  try {
    restored = state::deserialize_workflow_state(read.bytes);
  } catch (const json::JsonError& e) {
    throw Error(i18n::t_args("cmd_error.snapshot_not_state", {name}), {e.what()});
  }
  state::save_workflow_state(root, restored);
  const std::string after = current_phase_or_none(root);

  out << fmt::format("Rolled back to snapshot {}.\n", name) << fmt::format("  phase: {} → {}\n", before, after)
      << "Note: artifacts on disk are NOT reverted — only workflow-state.json.\n"
      << fmt::format("      The pipeline now resumes from phase `{}` on the next `tolvar continue`.\n", after);
}

}  // namespace tolvar::app::commands
