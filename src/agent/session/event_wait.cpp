#include "agent/session/event_wait.hpp"

#include <utility>

#include "agent/quality/base_error.hpp"
#include "agent/session/turn_drain.hpp"
#include "core/switches.hpp"
#include "platform/deadline.hpp"

namespace tolvar::agent::session {

IdleWindows idle_timeouts() {
  const auto [idle, tool_idle] = switches::idle_timeouts();
  return IdleWindows{platform::saturating_wait(idle), platform::saturating_wait(tool_idle)};
}

namespace {

std::string stderr_of(const host::session::BaseSession& session) { return session.stderr_tail().value_or(""); }

WaitClosed closed_now(const host::session::BaseSession& session) {
  return WaitClosed{session.exit_status(), stderr_of(session)};
}

}  // namespace

WaitOutcome next_event_or_deadline(host::session::BaseSession& session, const platform::Clock& clock,
                                   IdleWindows windows, bool tool_in_flight,
                                   std::optional<platform::Clock::time_point> hard_deadline, std::stop_token stop) {
  const platform::Clock::duration window = tool_in_flight ? windows.tool_idle : windows.idle;
  for (;;) {
    if (stop.stop_requested()) return closed_now(session);
    // A fresh timer for every request: a base that stays alive while a tool
    // runs is waited for again with the same window.
    const platform::Deadline timer = platform::Deadline::at(clock.later(window));
    if (std::optional<host::session::SessionEvent> event = session.next_event(timer, stop)) return std::move(*event);
    if (session.events_finished() || stop.stop_requested()) return closed_now(session);

    if (tool_in_flight) {
      // A silent tool is fine while its base lives; a dead base is a closed session.
      if (session.exit_status()) return closed_now(session);
      if (!hard_deadline || clock.now() < *hard_deadline) continue;
      return WaitTimedOut{session.exit_status(), stderr_of(session)};
    }

    // Silence with nothing running: stop the base, and drop the interrupted
    // turn's own end so that a re-sent turn never reads it as its end.
    interrupt_and_drain(session, clock, stop);
    return WaitTimedOut{session.exit_status(), stderr_of(session)};
  }
}

std::string describe_wait_end(std::string_view reason, std::optional<std::uint32_t> exit_code,
                              const std::string& stderr_tail, std::string_view backend) {
  std::optional<std::int32_t> code;
  if (exit_code) code = static_cast<std::int32_t>(*exit_code);
  std::optional<std::string> tail;
  if (!stderr_tail.empty()) tail = stderr_tail;
  return quality::describe_base_exit(reason, code, tail, backend);
}

}  // namespace tolvar::agent::session
