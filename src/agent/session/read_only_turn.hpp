#pragma once

// Governing the events of a read-only turn: the director's planning turn, a
// consult on a fork of the live session and a review seat's turn. The base
// may look but must change nothing, and it is governed like in any other
// turn: every tool call it reports is judged, audited and shown; every
// approval request is judged (a blocked one audited and told) and denied; a
// write it made without asking (Codex and OpenCode run tools that way), or a
// call a governance check fired on, ends the turn and the user is told.

#include <string_view>

#include "agent/events/event_sink.hpp"
#include "agent/pipeline/runner.hpp"
#include "host/session/session.hpp"

namespace tolvar::agent::session {

// Whether the turn may go on after one of its events.
enum class ReadOnlyStep { Continue, End };

// Governs one event of a read-only turn on `base` (text, thinking and the
// turn's end are left to the caller and always continue). `turn` names the
// turn in the notice of a refused call ("plan", "consult", "review"). `End`:
// the caller interrupts the turn, drains it and takes no answer from it; it
// is also given when the denial could not be sent. Never throws.
ReadOnlyStep govern_read_only_event(const pipeline::AgentRunner& run, host::session::BaseSession& base,
                                    const host::session::SessionEvent& event, std::string_view turn);

}  // namespace tolvar::agent::session
