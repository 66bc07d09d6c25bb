#pragma once

// Stopping a base mid-turn. A base answers an interrupt by ending the
// interrupted turn with its own turn-end event (Codex sends `turn/completed`
// for it); left queued, that stale end would be read as the end of the next
// turn sent on the session. So every interrupt we issue is followed by
// draining the interrupted turn's events up to its end, within a bound.

#include <chrono>
#include <stop_token>

#include "host/session/session.hpp"
#include "platform/clock.hpp"

namespace tolvar::agent::session {

inline constexpr std::chrono::seconds kInterruptSettle{5};

// Asks the base to stop its current turn (a failed request is ignored), then
// drops the turn's remaining events up to and including its turn-end, for at
// most `settle`. True when the turn-end was seen.
bool interrupt_and_drain(host::session::BaseSession& session, const platform::Clock& clock,
                         std::stop_token stop = {},
                         platform::Clock::duration settle = kInterruptSettle);

// Drops queued events up to and including the next turn-end, for at most
// `settle`; for a turn that was interrupted elsewhere. True when it was seen.
bool drain_to_turn_end(host::session::BaseSession& session, const platform::Clock& clock,
                       std::stop_token stop = {},
                       platform::Clock::duration settle = kInterruptSettle);

}  // namespace tolvar::agent::session
