#pragma once

// A rework turn: one governed fix directive on the run's live session, its
// tool calls checked and audited as they stream. Never fails: every failure
// ends with `drove` false.

#include <string>
#include <vector>

#include "agent/session/session_run.hpp"

namespace tolvar::agent::session {

struct ReworkTurnOutcome {
  std::string reply;
  std::vector<std::string> failed_tool_outputs;  // in order
  // The turn ended completed or truncated, or the run deadline stopped it.
  bool drove = false;
};

ReworkTurnOutcome run_rework_turn(const SessionRun& run, std::string directive);
bool rework_turn_entry(const SessionRun& run, std::string directive);

}  // namespace tolvar::agent::session
