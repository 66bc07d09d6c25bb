#pragma once

// The backend phase's notes, `output/<slug>-backend-notes.md`: the notes the
// worker wrote about its backend, or, where it wrote none, an instruction
// checklist for a later interactive session.

#include <filesystem>
#include <string>
#include <string_view>

#include "agent/state/run_context.hpp"

namespace tolvar::agent::quality {

// The checklist text for `slug`; every line ends with a line feed.
std::string backend_notes_scaffold(std::string_view slug);

std::filesystem::path backend_notes_path(const std::filesystem::path& root, std::string_view slug);

// Keeps a notes file that holds more than white space (the worker's own
// notes) and writes the checklist otherwise; then appends the audit row
// (actor "tolvar/agent.backend", clause QK-CODE-003). Returns the notes path.
// Throws `Error` when `output` cannot be created or the checklist not written
// (no audit row then).
std::filesystem::path write_backend_notes(const state::RunContext& run);

}  // namespace tolvar::agent::quality
