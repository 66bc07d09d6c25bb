#pragma once

// The coach file of a phase: the written brief under `.tolvar/coach` that
// tells the base what the active phase must produce (`01-research.md` …
// `09-delivery.md`), with `CURRENT.md` holding the brief rendered last.

#include <filesystem>

#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::team {

// Renders and writes the phase's file and `CURRENT.md`; returns the phase
// file's path. Throws `Error` when the folder or a file cannot be written.
// The brief only informs, so every caller drops the error.
std::filesystem::path render_coach_file(const state::RunContext& context, state::Phase phase);

// The phase file's name: the phase's number from 01, a hyphen, its name, ".md".
std::string coach_file_name(state::Phase phase);

}  // namespace tolvar::agent::team
