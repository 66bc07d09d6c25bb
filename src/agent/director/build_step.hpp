#pragma once

// The build step driver: carries one build step of the plan to acceptance on
// the run's live session. The step's seat works in one turn, the result is
// checked from the disk (with the test-integrity floor around it), and a step
// that is not accepted gets bounded fix rounds that tell the base exactly
// what is missing. Around each verdict the learning stores are fed: lessons,
// pitfalls, beliefs, knowledge usefulness, first-pass statistics and, once
// per run for a pitfall that keeps coming back, a post-mortem reflection
// asked of a read-only fork. The driver never writes the plan; the scheduler
// owns it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "agent/director/outcomes.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/phases/route_plan.hpp"
#include "agent/plan/plan.hpp"
#include "agent/session/consult.hpp"
#include "agent/session/rework_turn.hpp"
#include "agent/session/session_run.hpp"
#include "agent/state/phase.hpp"
#include "platform/clock.hpp"

namespace tolvar::agent::director {

// How often a long turn reports that the step is still being built.
inline constexpr std::chrono::seconds kBuildHeartbeatPeriod{45};

// Fix rounds after the first turn: 3 for a step that two or more later
// steps depend on, else 2.
std::size_t fix_round_budget(std::size_t downstream);

// Drives `step` (a build step) to its verdict. `progress` is the plan's
// progress recitation for the step (may be blank), `downstream` the number
// of steps that depend on it. `reflected_signatures` carries the pitfall
// signatures already reflected on in this run, across steps. Never fails:
// turns, checks and learning all fail open.
// With `seats_ahead` (the step after which only the final gate remains), the
// review seats' forks are started there once a round's build has held: an
// accepted step leaves them there for the gate's review, and a round that
// fails ends them before anything else is sent, so no early fork sits idle
// through a fix turn.
StepOutcome drive_build_step(const session::SessionRun& run, const phases::RoutePlan& route,
                             const plan::PlanStep& step, std::string_view progress,
                             std::set<std::string>& reflected_signatures, std::size_t downstream,
                             session::EarlyForks* seats_ahead = nullptr);

// One serial turn of a team seat on the live session: announces the seat,
// frames `prompt` in the seat's working method and runs it as a rework turn
// of `phase` (the phase whose work the seat does).
session::ReworkTurnOutcome summon(const session::SessionRun& run, std::string_view seat, state::Phase phase,
                                  std::string_view prompt);

// Runs `turn` on the caller's thread while a timer beside it reports
// "team · step '<title>' still building (<n>s)…" every `period` of `clock`
// time (the first report one period in). Every report that fell due before
// the turn ended is given, so a turn of 100 seconds reports at 45 and 90
// whatever the scheduling; a turn shorter than the period reports nothing.
session::ReworkTurnOutcome build_heartbeat(const platform::Clock& clock, std::chrono::seconds period,
                                           const events::EventSink& sink, std::string_view title,
                                           const std::function<session::ReworkTurnOutcome()>& turn);

}  // namespace tolvar::agent::director
