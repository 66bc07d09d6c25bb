#pragma once

// A rework turn: one governed fix directive on the run's live session, its
// tool calls checked and audited as they stream. The caller names the phase
// whose work the turn does (a director build step, a gate's team review, the
// quality phase): a tripped rule is reported under that phase. Never fails:
// every failure ends with `drove` false.

#include <string>
#include <vector>

#include "agent/session/session_run.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::session {

struct ReworkTurnOutcome {
  std::string reply;
  std::vector<std::string> failed_tool_outputs;  // in order
  // The turn ended completed or truncated, or the run deadline stopped it.
  bool drove = false;
};

ReworkTurnOutcome run_rework_turn(const SessionRun& run, state::Phase phase, std::string directive);
bool rework_turn_entry(const SessionRun& run, state::Phase phase, std::string directive);

}  // namespace tolvar::agent::session
