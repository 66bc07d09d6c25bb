#pragma once

// The phases each task kind runs through.

#include <vector>

#include "agent/state/phase.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::quality {

// The fixed chain of a kind (light: spec, frontend, backend, quality).
std::vector<state::Phase> phase_chain(team::TaskKind kind);

bool phase_chain_includes(team::TaskKind kind, state::Phase phase);

}  // namespace tolvar::agent::quality
