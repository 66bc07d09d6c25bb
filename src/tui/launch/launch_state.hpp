#pragma once

// What the terminal UI reads of the saved state before its first frame:
// the slug, the completion bell and animation switches, the composer's
// recall history, and the notes that tell a returning user where the last
// session stopped. Each read fails open to its default.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan/plan.hpp"
#include "agent/state/workflow_state.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

// The last component of the project root when it is valid UTF-8, else "project".
std::string launch_slug(const std::filesystem::path& root);

// On unless the value, trimmed and lower-cased, is "0", "no", "off" or "false".
bool bell_enabled_from(std::optional<std::string_view> value);

// Off when standard output is not a terminal; else `animations_enabled` of
// `<home>/.tolvar/settings.json` when it is a boolean, on otherwise.
bool animations_enabled_from(const std::optional<std::filesystem::path>& home, bool stdout_is_terminal);

// The composer's recall history from `.tolvar/input-history.txt`: a JSON
// array of strings, or else one entry per line; the last 50, empties dropped.
std::vector<std::string> load_input_history(const std::filesystem::path& root);

// The nine phases in pipeline order, all pending.
std::vector<PhaseProgress> initial_phase_list();

// The note about the recorded run (finished, paused at a gate, unfinished),
// then the one about an unfinished plan, each as a System entry; returns how
// many it pushed.
std::size_t push_resume_notes(App& app, const std::optional<agent::state::WorkflowState>& state,
                       const std::optional<agent::plan::Plan>& plan);

// With the Codex base: the sandbox warning (full access) or note.
void push_codex_sandbox_note(App& app, std::string_view sandbox_mode);

}  // namespace tolvar::tui
