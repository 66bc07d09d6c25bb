#pragma once

// One phase of a continuous run: the phase's directive sent as one turn on
// the run's live session, every streamed tool call governed as it arrives,
// the base's approval requests answered by the trust decision alone. The
// turn keeps no reply and never retries: a base that goes quiet or away
// fails the phase.

#include <optional>
#include <string>

#include "agent/session/event_wait.hpp"
#include "agent/session/session_run.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::continuous {

// None when the phase may go on (a completed or truncated turn, or one the
// run deadline cut short after interrupting the base); else the failure
// text. Never throws.
std::optional<std::string> run_phase_turn(const session::SessionRun& run, state::Phase phase, std::string directive,
                                          session::IdleWindows windows);

}  // namespace tolvar::agent::continuous
