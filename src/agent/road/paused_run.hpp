#pragma once

// A run paused at a gate in the workspace a new run would start in: the gate
// it waits at, whether it finished, and the policy that decides whether a new
// `run` or `quick` may start over it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "agent/road/base_preparation.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/workflow_state.hpp"

namespace tolvar::agent::road {

// The gate a recorded run waits at, read as `continue` reads it; none when no
// known gate is recorded.
std::optional<state::Gate> paused_gate(const state::WorkflowState& state);

// Whether the recorded run finished (a full run at `delivery`, a light run at
// `quality` or `delivery`, by their completion notes).
bool is_complete_run(const state::WorkflowState& state);

// Start over only with `--force`, or when the user says so on a terminal.
struct PausedRunPolicy {
  bool force = false;
  bool interactive = false;  // standard input is a terminal: the question can be asked
  std::function<bool(std::string_view question)> confirm;
};

// True when the new run may start. False when the user chose to keep the
// paused run (which `out` is told how to resume). Throws `Error` naming
// `tolvar continue` and `restart_command` (the same command with `--force`)
// when the question cannot be asked. Nothing is written either way.
bool may_replace_paused_run(const std::filesystem::path& root, std::string_view restart_command,
                            const PausedRunPolicy& policy, RoadStreams io);

}  // namespace tolvar::agent::road
