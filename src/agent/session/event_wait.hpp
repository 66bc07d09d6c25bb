#pragma once

// The one bounded wait for a base session's next event. Silence with no tool
// running is bounded by the idle window and interrupts the base; a base
// running a tool is re-checked for life every tool-idle window and waited
// for as long as it lives, up to a hard deadline.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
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

// The notices of a turn stopped by the run deadline, while the base wrote
// or while it ran a tool.
inline constexpr std::string_view kBudgetReachedMidTurn =
    "team · run budget reached mid-turn — interrupted the base and finalizing on what's built "
    "(raise TOLVAR_RUN_BUDGET_SECS for a longer run)";
inline constexpr std::string_view kBudgetReachedMidTool =
    "team · run budget reached mid-tool — interrupted the base and finalizing on what's built "
    "(raise TOLVAR_RUN_BUDGET_SECS for a longer run)";

// The failure text of a wait that ended closed or timed out: `reason`, with
// the base's exit code and standard-error tail as the wait found them.
std::string describe_wait_end(std::string_view reason, std::optional<std::uint32_t> exit_code,
                              const std::string& stderr_tail, std::string_view backend);

// Never fails. A stop request ends the wait as closed, with the base's exit
// status as it stands.
WaitOutcome next_event_or_deadline(host::session::BaseSession& session, const platform::Clock& clock,
                                   IdleWindows windows, bool tool_in_flight,
                                   std::optional<platform::Clock::time_point> hard_deadline,
                                   std::stop_token stop = {});

}  // namespace tolvar::agent::session
