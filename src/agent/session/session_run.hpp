#pragma once

// What every turn, consult and step on a run's live base session borrows
// from its caller: the run context (whose event sink carries everything the
// user sees), the one session of the run, the clock all waits are measured
// on and the run deadline. One task owns these for the whole run and uses
// the session strictly one turn at a time.

#include <cstddef>
#include <stop_token>

#include "agent/phases/budgets.hpp"
#include "agent/pipeline/runner.hpp"
#include "host/session/session.hpp"
#include "platform/clock.hpp"
#include "platform/deadline.hpp"

namespace tolvar::agent::session {

class EarlyForks;

struct SessionRun {
  const pipeline::AgentRunner& context;  // `context.events` is the run's sink
  host::session::BaseSession& session;
  const platform::Clock& clock;
  platform::Clock::time_point deadline;  // the run's start plus its budget
  std::stop_token stop = {};
  // How many forks with nothing of the conversation a step's early start
  // brings up beside the review seats', for the consults asked once the
  // step is done (its facts, the success recipe).
  std::size_t consults_ahead = 0;
  // Forks started ahead that this run's next consult with nothing of the
  // conversation takes before it starts one of its own; none by default.
  EarlyForks* fresh_forks = nullptr;

  const events::EventSink& sink() const { return context.events; }
  bool past_deadline() const { return clock.now() >= deadline; }
  void notice(std::string text) const { context.events.emit(events::Log{std::move(text)}); }
};

// Now plus the run budget (TOLVAR_RUN_BUDGET_SECS), on the run's clock; a
// budget too large to represent never passes.
inline platform::Clock::time_point run_deadline(const platform::Clock& clock) {
  return clock.later(platform::saturating_seconds(phases::run_budget()));
}

}  // namespace tolvar::agent::session
