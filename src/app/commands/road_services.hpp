#pragma once

// What the command line hands a run's road: the drivers and Claude Code's
// hook registration, and the console's answer to a run paused at a gate.

#include "agent/road/base_preparation.hpp"
#include "agent/road/paused_run.hpp"

namespace tolvar::app::commands {

using agent::road::BaseServices;
using agent::road::PausedRunPolicy;

BaseServices default_base_services();

// `interactive` from standard input, `confirm` on the console.
PausedRunPolicy console_paused_run_policy(bool force);

}  // namespace tolvar::app::commands
