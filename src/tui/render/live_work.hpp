#pragma once

// What the screen tells of the live work of a background task: which tool it
// runs, and whether it has gone quiet for too long (the title bar and the
// status row then show their status in the error colour).

#include <optional>
#include <string>

#include "tui/app/app.hpp"

namespace tolvar::tui::render {

// The name of the tool the base is running: the newest tool card, while it
// runs. None when no tool runs or its card is gone.
std::optional<std::string> running_tool(const App& app);

// Whether the newest tool card is the shell's ("Bash").
bool last_tool_was_shell(const App& app);

// No sign of progress for 60 seconds (300 after a shell command) while work
// is under way. Never while a tool runs, nor while a run waits at a gate for
// the user.
bool is_stalled(const App& app, Instant now);
bool is_stalled(const App& app);

}  // namespace tolvar::tui::render
