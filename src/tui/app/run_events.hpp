#pragma once

// The one place where the terminal UI turns an engine event into changes of
// its state and transcript, with the arms for the run's lifecycle: start,
// phases, artefacts, gates, the block's end, notes and aborts, progress, the
// base's output lines, verification and subtasks.

#include <string>
#include <string_view>

#include "agent/events/engine_event.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

// Applies one event, then rebuilds the status line, except when a gate was
// answered at once (queued lines to apply, or approved under `auto`): the
// loop continues the run from `pending_steer` or `auto_approved_gate`.
void apply_agent_event(App& app, agent::events::EngineEvent event, Instant now);

// The catalog key of what to do about a failed verification, from its output.
std::string_view verify_failure_hint_key(std::string_view output);

}  // namespace tolvar::tui
