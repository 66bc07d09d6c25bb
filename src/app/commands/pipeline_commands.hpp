#pragma once

// The pipeline subcommands as the dispatch calls them: each takes its parsed
// command, prints on standard output and standard error, and returns the
// exit status of an ending that succeeded (0). Every ending with status 1
// throws `tolvar::Error`, which the entry point prints after "Error: ".

#include "app/command.hpp"

namespace tolvar::app::commands {

int run_subcommand(cmd::Run& command);
int quick_subcommand(cmd::Quick& command);
int redo_subcommand(cmd::Redo& command);
int continue_subcommand(cmd::Continue& command);
int revise_subcommand(cmd::Revise& command);
int deploy_subcommand(cmd::Deploy& command);

}  // namespace tolvar::app::commands
