#pragma once

// The phases each task kind runs through, and the lane of a requirement.

#include <string_view>
#include <vector>

#include "agent/quality/task_kind.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::quality {

// The fixed chain of a kind (light: spec, frontend, backend, quality).
std::vector<state::Phase> phase_chain(TaskKind kind);

bool phase_chain_includes(TaskKind kind, state::Phase phase);

// The lane of a requirement of `kind`: its chain, where a light task that
// names only the frontend or only the backend drops the other one.
std::vector<state::Phase> lane_phases(TaskKind kind, std::string_view requirement);

}  // namespace tolvar::agent::quality
