#pragma once

// `tolvar history` lists the workflow-state snapshots kept in
// `.tolvar/history/`, newest first; `tolvar rollback` makes one of them the
// current state again. Only `.tolvar/workflow-state.json` changes: every
// other artefact on disk stays as it is. Neither takes the run lock.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::commands {

// Prints the listing. Throws `Error` only when the root cannot be resolved.
void run_history(const std::optional<std::filesystem::path>& project_root, std::ostream& out);

// Restores the snapshot `selector` names ("latest", or a unique prefix of a
// snapshot name). Throws `Error` when nothing matches, the choice is
// ambiguous, the snapshot is unreadable or not a workflow state, or the save
// fails; nothing on disk changes before the save.
void run_rollback(std::string_view selector, const std::optional<std::filesystem::path>& project_root,
                  std::ostream& out);

// The snapshot `selector` names among `names` (newest first). Throws `Error`
// with the no-match or ambiguity message.
std::string choose_snapshot(std::string_view selector, const std::vector<std::string>& names);

}  // namespace tolvar::app::commands
