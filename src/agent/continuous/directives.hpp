#pragma once

// The text of each phase's one turn on the continuous session. Product-sized
// work gets a senior role per phase and names the phase's files under
// `output/`; small fixes, refactors and light tasks get the lean fast-track,
// one engineer working in proportion to the small scope.

#include <string>

#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::continuous {

// The directive for `phase`. `first` marks the first directive of a run that
// starts at the beginning of its phases: it opens the research turn with the
// full research brief and a lean run with the fast-track preamble. `kind` is
// the requirement's class; bugfix, refactor and light take the lean variant.
// Empty for the two confirmation gates of the full variant.
std::string phase_directive(const state::RunContext& run, state::Phase phase, bool first, team::TaskKind kind);

}  // namespace tolvar::agent::continuous
