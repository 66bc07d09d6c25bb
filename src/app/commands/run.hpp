#pragma once

// `tolvar run "<requirement>"`: checks the input, prepares the base, chooses
// the path that drives the run, lets it run to its first stopping point (a
// gate, the end of the pipeline or a stop), prints the progress and the
// closing report, and turns the ending into the exit status.

#include <string>

#include "agent/pipeline/runner.hpp"
#include "agent/road/auto_approvals.hpp"
#include "agent/state/phase.hpp"
#include "app/command.hpp"
#include "app/commands/run_support.hpp"

namespace tolvar::app::commands {

// The automatic approvals of the `auto` tier, as the road makes them.
using agent::road::AutoApprovals;
using agent::road::approve_gates_automatically;
using agent::road::auto_budget_notice;

// `tolvar run --force …` with the options given, which starts the same run
// over a paused one (the requirement shell-quoted, after "--" when it begins
// with a dash).
std::string restart_command(const cmd::Run& args);

// The handler. Returns the exit status of a run that ended well (0), or of a
// new run the user declined to start over a paused one (0, nothing written);
// throws `Error` for every ending with status 1 (after the closing report
// where one is printed). A run paused at a gate here is handled by `paused`
// (by default: `--force`, else a question on a terminal, else a refusal).
int run_pipeline_command(const cmd::Run& args, CommandStreams io,
                         const BaseServices& services = default_base_services());
int run_pipeline_command(const cmd::Run& args, CommandStreams io, const BaseServices& services,
                         const PausedRunPolicy& paused);

}  // namespace tolvar::app::commands
