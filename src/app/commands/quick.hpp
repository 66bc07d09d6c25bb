#pragma once

// `tolvar quick "<task>"`: the light track for a small, well-scoped change —
// a short plan, the change itself and the quality gate, with no research, no
// documents, no gate and no delivery, on the offline templates or a base.

#include "app/command.hpp"
#include "app/commands/run_support.hpp"

namespace tolvar::app::commands {


// `tolvar quick --force …` with the options given (see `restart_command` of `run`).
std::string quick_restart_command(const cmd::Quick& args);

// Like `run`, a run paused at a gate here is handled by `paused` (by default:
// `--force`, else a question on a terminal, else a refusal).
int run_quick(const cmd::Quick& args, CommandStreams io, const BaseServices& services = default_base_services());
int run_quick(const cmd::Quick& args, CommandStreams io, const BaseServices& services,
              const PausedRunPolicy& paused);

}  // namespace tolvar::app::commands
