#pragma once

// The one bounded wait for a base session's next event. Silence with no tool
// running is bounded by the idle window and interrupts the base; a base
// running a tool is re-checked for life every tool-idle window and waited
// for as long as it lives, up to a hard deadline.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "host/session/session.hpp"
#include "platform/clock.hpp"

namespace tolvar::agent::session {

struct IdleWindows {
  platform::Clock::duration idle;       // no tool running
  platform::Clock::duration tool_idle;  // a tool running: the life-check period
};

// TOLVAR_IDLE_TIMEOUT_SECS (1200) and TOLVAR_TOOL_IDLE_TIMEOUT_SECS (300),
// read afresh at every call.
IdleWindows idle_timeouts();

// The stream ended, or the base exited while a tool ran.
struct WaitClosed {
  std::optional<std::uint32_t> exit_code;
  std::string stderr_tail;
};
// The silence limit was reached (after the base was told to stop, when no
// tool ran; once the hard deadline passed, when one did).
struct WaitTimedOut {
  std::optional<std::uint32_t> exit_code;
  std::string stderr_tail;
};
using WaitOutcome = std::variant<host::session::SessionEvent, WaitClosed, WaitTimedOut>;

// Never fails. A stop request ends the wait as closed, with the base's exit
// status as it stands.
WaitOutcome next_event_or_deadline(host::session::BaseSession& session, const platform::Clock& clock,
                                   IdleWindows windows, bool tool_in_flight,
                                   std::optional<platform::Clock::time_point> hard_deadline,
                                   std::stop_token stop = {});

}  // namespace tolvar::agent::session
