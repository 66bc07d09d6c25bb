#pragma once

// The "Evolution memory" block of every coach file: the knowledge chunks
// retrieved for the active phase and the lessons of earlier runs, fused into
// one ranking and cut to a character budget, with floors so both sources
// appear. Building it records which lessons were shown.

#include <string>

#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::team {

// The block for the phase; empty text when there is no item. Never fails.
std::string build_evolution_memory(const state::RunContext& context, state::Phase phase);

}  // namespace tolvar::agent::team
