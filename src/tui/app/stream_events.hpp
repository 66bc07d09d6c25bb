#pragma once

// The event-handler arms for the base's live output and the facts it
// reports: streamed answer text, tool calls and results, warnings and
// reasoning; the model id; token usage with the one-time /compact nudge;
// probe results of the bases. The dispatcher rebuilds the status line after
// each arm; the arms themselves do not.

#include "agent/events/engine_event.hpp"
#include "runtime/types.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

void apply_stream_event(App& app, runtime::StreamEvent event, Instant now);
void on_model_reported(App& app, agent::events::ModelReported event);
void on_turn_usage(App& app, agent::events::TurnUsage event);
void on_base_probed(App& app, agent::events::BaseProbed event);
// Replaces (or clears) the transient status notice; output counts as activity.
void on_progress(App& app, agent::events::Progress event, Instant now);

}  // namespace tolvar::tui
