/*
 * Lists the saved workflow snapshots and restores one of them as the current state. Both commands
 * resolve the root, take the snapshot names in the order the state layer lists them, and treat the
 * first name as the latest. Listing tolerates damaged snapshots and takes no lock. Rollback takes
 * the run lock before it looks at anything, picks a name, parses that snapshot completely and only
 * then saves it over the current state.
 */
#include "app/commands/history.hpp"

#include <optional>
#include <ostream>
#include <system_error>

#include "agent/state/next_step.hpp"
#include "agent/state/run_lock.hpp"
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

// Names carry no extension: "a1" becomes "a1.json" in the history directory. The name is joined
// unchecked, so callers pass names taken from the listing, not the user's selector.
fs::path snapshot_path(const fs::path& root, std::string_view name) {
  return state::history_dir(root) / (std::string(name) + ".json");
}

// The phase a snapshot records; "?" when it cannot be read or parsed.
std::string snapshot_phase(const fs::path& root, std::string_view name) {
  const auto read = files::read_regular_file(snapshot_path(root, name), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return "?";
  // Catching every standard exception keeps one damaged snapshot from ending the listing; its row
  // shows "?" and the rest still print.
  try {
    return state::deserialize_workflow_state(read.bytes).phase;
  } catch (const std::exception&) {
    return "?";
  }
}

std::string current_phase_or_none(const fs::path& root) {
  const auto current = state::read_workflow_state(root);
  return current ? current->phase : std::string(i18n::t("history.no_phase"));
}

}  // namespace

void run_history(const std::optional<fs::path>& project_root, std::ostream& out) {
  const fs::path root = workspace_root(project_root);
  const std::vector<std::string> names = state::list_history_snapshots(root);
  if (names.empty()) {
    // In a folder that was never set up, the step that comes first is init.
    std::error_code ec;
    // With the error_code overload a failed lookup gives false instead of throwing, so it leads to
    // the "not a project" hint.
    const bool project = fs::is_regular_file(root / "tolvar.yaml", ec);
    const std::string hint =
        project ? i18n::t_args("history.none_hint", {agent::state::shell_command(agent::state::NextStep::Continue)})
                : std::string(i18n::t("history.not_a_project"));
    out << i18n::t("history.none") << "\n" << hint << "\n";
    return;
  }
  out << i18n::t("history.heading") << "\n\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out << i18n::t_args("history.row",
                        {names[i], snapshot_phase(root, names[i]), i == 0 ? i18n::t("history.latest") : ""})
        << "\n";
  }
  out << "\n" << i18n::t("history.hint") << "\n";
}

// Resolves a selector to exactly one listed name. With "b2", "a2" and "a1", "latest" gives "b2",
// "b" gives "b2", "a" throws as ambiguous with a count of 2, and "c" throws as unmatched. An empty
// selector is a prefix of every name, so it succeeds only when there is a single snapshot.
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

namespace {

// The workflow state a snapshot holds, or why it cannot be restored.
struct ReadSnapshot {
  std::optional<state::WorkflowState> state;
  Error failure{""};
};

// Returns the failure instead of throwing it, so that rollback can move on to an older snapshot.
// `failure` has meaning only while `state` is empty.
ReadSnapshot read_snapshot(const fs::path& root, const std::string& name) {
  const auto read = files::read_regular_file(snapshot_path(root, name), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) {
    const std::string why = read.outcome == files::ReadOutcome::NotRegular
                                ? std::string(i18n::t("cmd_error.snapshot_not_regular"))
                                : std::error_code(read.error, std::generic_category()).message();
    return {std::nullopt, Error(i18n::t_args("cmd_error.snapshot_missing", {name, why}))};
  }
  try {
    return {state::deserialize_workflow_state(read.bytes), Error("")};
  } catch (const json::JsonError& e) {
    return {std::nullopt, Error(i18n::t_args("cmd_error.snapshot_not_state", {name}), {e.what()})};
  }
}

}  // namespace

void run_rollback(std::string_view selector, const std::optional<fs::path>& project_root, std::ostream& out) {
  const fs::path root = workspace_root(project_root);
  // A live run would overwrite the restored state at its next step: the
  // rollback waits its turn like any other run.
  const state::RunLock lock = state::acquire_run_lock(root);
  const std::vector<std::string> names = state::list_history_snapshots(root);
  if (names.empty()) throw Error(std::string(i18n::t("cmd_error.no_snapshots")));
  std::string name = choose_snapshot(selector, names);
  // Must be read before the save below, which replaces the phase it reports.
  const std::string before = current_phase_or_none(root);

  ReadSnapshot snapshot = read_snapshot(root, name);
  // "latest" means the newest snapshot that can be restored: a damaged one
  // is passed over, and said so, rather than leaving no way back.
  for (std::size_t next = 1; !snapshot.state && selector == "latest" && next < names.size(); ++next) {
    out << i18n::t_args("history.skipped_damaged", {name}) << "\n";
    name = names[next];
    snapshot = read_snapshot(root, name);
  }
  // Holds the failure of the last snapshot tried. If "latest" meets three damaged ones, the first
  // two are printed as skipped and the third one's error is thrown, with the current state not yet
  // written.
  if (!snapshot.state) throw snapshot.failure;
  state::save_workflow_state(root, *snapshot.state);
  // Read back from the workspace, so the message shows the phase now stored.
  const std::string after = current_phase_or_none(root);

  out << i18n::t_args("history.rolled_back", {name}) << "\n"
      << i18n::t_args("history.phase_change", {before, after}) << "\n"
      << i18n::t("history.note") << "\n"
      << i18n::t_args("history.resumes", {after, agent::state::shell_command(agent::state::NextStep::Continue)})
      << "\n";
}

}  // namespace tolvar::app::commands
