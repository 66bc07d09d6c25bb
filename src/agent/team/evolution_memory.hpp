#pragma once

// The "Evolution memory" block of every coach file: the knowledge chunks
// retrieved for the active phase and the lessons of earlier runs, fused into
// one ranking and cut to a character budget, with floors so both sources
// appear. Building it records which lessons were shown.

#include <string>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"
#include "knowledge/hit.hpp"

namespace tolvar::agent::team {

// The block for the phase; empty text when there is no item. Never fails.
std::string build_evolution_memory(const state::RunContext& context, state::Phase phase);

// The block of hits and lessons already in hand, each list best first: ranks
// fused by 1/(60+rank), a lesson before a hit at equal score; the best three
// hits and the best lesson always kept, the rest while 5600 characters last.
// Empty text when both lists are empty.
std::string fuse_evolution_memory(const std::vector<knowledge::KnowledgeHit>& hits,
                                  const std::vector<learning::Lesson>& lessons);

}  // namespace tolvar::agent::team
