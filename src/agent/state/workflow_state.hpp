#pragma once

// The recorded state of the current run, `.tolvar/workflow-state.json`, with
// a snapshot of every previous record in `.tolvar/history` for rollback.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::agent::state {

inline constexpr std::string_view kSpecVersion = "TOLVAR_HOST_SPEC_V1";
inline constexpr std::size_t kHistoryKeep = 50;

struct WorkflowState {
  std::string phase;
  std::string active_gate;
  std::string slug;
  std::string requirement;
  std::string last_transition_at;
  std::string note;
  std::string backend;
  std::optional<std::string> base_session_id;
  std::string spec_version;
  // The trust tier the run was started (or last continued) with: "auto",
  // "guarded" or "plan". A later record written without one keeps it, so a
  // run resumed after an interruption goes on in the tier it had.
  std::optional<std::string> mode;

  static constexpr std::string_view json_name = "WorkflowState";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("phase", &WorkflowState::phase, kRequired),
                           field("active_gate", &WorkflowState::active_gate),
                           field("slug", &WorkflowState::slug),
                           field("requirement", &WorkflowState::requirement),
                           field("last_transition_at", &WorkflowState::last_transition_at, kRequired),
                           field("note", &WorkflowState::note),
                           field("backend", &WorkflowState::backend),
                           field("base_session_id", &WorkflowState::base_session_id),
                           field("spec_version", &WorkflowState::spec_version, kRequired),
                           field("mode", &WorkflowState::mode, json::kOmitEmpty));
  }
  bool operator==(const WorkflowState&) const = default;
};

// Why an existing state file could not be used.
struct StateLoadError {
  std::filesystem::path path;
  std::string error;  // "read error: …" or "parse error: …"
};

std::filesystem::path workflow_state_path(const std::filesystem::path& root);
std::filesystem::path history_dir(const std::filesystem::path& root);

// None when the file does not exist; the error when it exists but is unusable.
using StateLoad = std::variant<std::monostate, WorkflowState, StateLoadError>;
StateLoad load_workflow_state(const std::filesystem::path& root);

// The record, or none when missing or unusable (an unusable file is logged).
std::optional<WorkflowState> read_workflow_state(const std::filesystem::path& root);

// Parses a record; throws json::JsonError with the reader's message.
WorkflowState deserialize_workflow_state(std::string_view text);

// The record's file text: two-space pretty JSON, no trailing line break.
std::string serialize_workflow_state(const WorkflowState& state);

// Snapshots the previous file into the history (keeping the newest 50), then
// replaces the record. A record without a mode keeps the one recorded
// before it. Throws `Error` when `.tolvar` cannot be created or the
// record cannot be written; the current file is then unchanged.
void save_workflow_state(const std::filesystem::path& root, const WorkflowState& state);

// Snapshot ids, newest first.
std::vector<std::string> list_history_snapshots(const std::filesystem::path& root);

}  // namespace tolvar::agent::state
