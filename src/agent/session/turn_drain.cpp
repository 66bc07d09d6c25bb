#include "agent/session/turn_drain.hpp"

#include <variant>

#include "platform/deadline.hpp"

namespace tolvar::agent::session {

bool drain_to_turn_end(host::session::BaseSession& session, const platform::Clock& clock, std::stop_token stop,
                       platform::Clock::duration settle) {
  const platform::Deadline until = platform::Deadline::at(clock.later(settle));
  while (!stop.stop_requested()) {
    std::optional<host::session::SessionEvent> event = session.next_event(until, stop);
    if (!event) return false;  // the bound passed or the stream ended
    if (std::holds_alternative<host::session::event::TurnDone>(*event)) return true;
  }
  return false;
}

bool interrupt_and_drain(host::session::BaseSession& session, const platform::Clock& clock, std::stop_token stop,
                         platform::Clock::duration settle) {
  try {
    session.interrupt();
  } catch (const host::session::SessionError&) {
    // The base may already have ended the turn; the drain below settles it.
  }
  return drain_to_turn_end(session, clock, std::move(stop), settle);
}

}  // namespace tolvar::agent::session
