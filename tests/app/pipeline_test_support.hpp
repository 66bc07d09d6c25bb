/*
 * Gives pipeline tests an isolated project directory, readable command output and ready-made run
 * states. A test builds a `Workspace`, may store a state from `recorded` in it, and passes
 * `Captured::io()` to the command it starts. The environment is changed for the whole process
 * while a `Workspace` lives.
 */
#pragma once

// A hermetic workspace for the pipeline commands: its own root and home,
// short retry waits, no inherited budget or base overrides, and the two
// output streams of a command captured.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/run_support.hpp"
#include "governance/audit_log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands::testing {

struct Captured {
  std::ostringstream out;
  std::ostringstream err;
  // Streams cannot be copied, so the result refers to the two buffers here and must not outlive
  // this object.
  CommandStreams io() { return CommandStreams{out, err}; }
};

struct Workspace {
  // Must stay the first member: `root` and `home` are initialised from its path, and members are
  // built in order of declaration.
  test_support::TempDir dir;
  std::filesystem::path root = dir.path() / "shop";
  test_support::ScopedEnv home{"HOME", (dir.path() / "home").c_str()};
  test_support::ScopedEnv budget{"TOLVAR_RUN_BUDGET_SECS", nullptr};
  test_support::ScopedEnv legacy{"TOLVAR_LEGACY_PIPELINE", nullptr};
  test_support::ScopedEnv retry{"TOLVAR_RETRY_BASE_MS", "1"};
  Workspace() {
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(dir.path() / "home");
  }

  std::filesystem::path state_path() const { return agent::state::workflow_state_path(root); }
  std::vector<governance::ToolCallRecord> audit_rows() const {
    return governance::read_tool_call_records(test_support::read_file(governance::tool_call_log_path(root)));
  }
  void save_state(const agent::state::WorkflowState& state) const { agent::state::save_workflow_state(root, state); }
  // Marks the workspace as held by another live process.
  void hold_lock_elsewhere() const {
    // Process 1 exists on a running Unix system, and host and boot id match this machine, so the
    // holder looks alive.
    test_support::write_file(agent::state::run_lock_path(root),
                             fmt::format("pid=1 host={} ts=9999999999 boot={}\n", agent::state::current_host_name(),
                                         agent::state::boot_id()));
  }
};

// An empty gate records a run that is not waiting. Tests compare against the fixed requirement to
// see whether a run was replaced.
inline agent::state::WorkflowState recorded(std::string phase, std::string gate, std::string note = "") {
  agent::state::WorkflowState state;
  state.phase = std::move(phase);
  state.active_gate = std::move(gate);
  state.slug = "shop";
  state.requirement = "a small web shop";
  state.last_transition_at = "2026-01-01T00:00:00Z";
  state.note = std::move(note);
  state.spec_version = "TOLVAR_HOST_SPEC_V1";
  return state;
}

}  // namespace tolvar::app::commands::testing
