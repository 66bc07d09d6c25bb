#pragma once

// The upkeep around each phase turn of the continuous session: recording the
// step in the workflow state (and refreshing the phase's coach file), and
// judging how a turn ended against the deliverables the phase owes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"
#include "host/session/session.hpp"

namespace tolvar::agent::continuous {

// Records the phase (and gate) in the workflow state, keeping the base
// session id, and refreshes the phase's coach file. Never fails.
void advance_session_phase(const state::RunContext& runner, state::Phase phase, std::string_view gate,
                           const std::optional<std::string>& note);

// A failure text, or none when the phase may go on. The docs phase fails
// when its three documents are not on disk, however its turn ended; another
// truncated turn is accepted with a notice naming any missing key
// deliverables.
std::optional<std::string> check_phase_truncation(const state::RunContext& runner, const events::EventSink& sink,
                                                  state::Phase phase, const host::session::TurnOutcome& outcome);

// The failure text of a docs phase whose documents are not all on disk;
// none otherwise.
std::optional<std::string> missing_documents_failure(const state::RunContext& runner, state::Phase phase);

// Labels of the phase's key deliverables that are missing on disk, in order.
std::vector<std::string> missing_deliverables(const state::RunContext& runner, state::Phase phase);

}  // namespace tolvar::agent::continuous
