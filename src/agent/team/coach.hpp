#pragma once

// The coach file of a phase under `.tolvar/coach`, with `CURRENT.md`
// pointing at the active one.

#include <string>

#include "agent/state/run_context.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::team {

// Writes `.tolvar/coach/<phase>.md` and refreshes `CURRENT.md`; returns the
// rendered text. Throws `Error` when a file cannot be written.
std::string render_coach_file(const state::RunContext& runner, state::Phase phase);

}  // namespace tolvar::agent::team
