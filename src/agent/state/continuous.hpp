#pragma once

// Services around each phase turn of the continuous session: which phases
// run in one go, recording each step in the workflow state, judging how a
// turn ended, and the names of the team's review points.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/engine_event.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/state/run_context.hpp"
#include "agent/state/phase.hpp"
#include "host/session/session.hpp"

namespace tolvar::agent::state {

enum class ReviewNode : std::uint8_t { DocsGate, PreviewGate, Quality };

// The phases of one segment, from `start` to the next gate, in run order.
std::vector<Phase> segment_phases(Phase start, const std::vector<Phase>& run_phases);

// Records the phase (and gate) in the workflow state, keeping the base
// session id, and refreshes the phase's coach file. Never fails.
void advance_session_phase(const state::RunContext& runner, Phase phase, std::string_view gate,
                           const std::optional<std::string>& note);

// A failure text, or none when the phase may go on; a truncated turn is
// accepted with a notice naming any missing key deliverables.
std::optional<std::string> check_phase_truncation(const state::RunContext& runner, const events::EventSink& sink,
                                                  Phase phase, const host::session::TurnOutcome& outcome);

// Labels of the phase's key deliverables that are missing on disk, in order.
std::vector<std::string> missing_deliverables(const state::RunContext& runner, Phase phase);

std::string continuous_node_label(ReviewNode node);

}  // namespace tolvar::agent::state
