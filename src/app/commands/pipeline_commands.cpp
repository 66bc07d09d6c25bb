/*
 * Binds each pipeline command to the console streams and returns its status only once standard
 * output has been flushed. All entry points share one path: the handler runs with both streams,
 * then `finished` checks the output. An `Error` thrown by a handler skips that check and goes
 * straight to the caller.
 */
#include "app/commands/pipeline_commands.hpp"

#include "app/commands/continue.hpp"
#include "app/commands/deploy.hpp"
#include "app/commands/quick.hpp"
#include "app/commands/redo.hpp"
#include "app/commands/revise.hpp"
#include "app/commands/run.hpp"
#include "core/console.hpp"
#include "core/error.hpp"

namespace tolvar::app::commands {

namespace {

CommandStreams console() {
  return CommandStreams{console_out(), console_err()};
}

// Standard output is flushed before the status goes back, so the closing
// report is never lost behind an exiting process.
int finished(int status) {
  console_out().flush();
  // A failed flush, on a full disk for example, leaves the stream in an error state, and a success
  // status must not be returned for a report that was not written.
  if (!console_out()) throw Error("could not write to standard output");
  return status;
}

}  // namespace

int run_subcommand(cmd::Run& command) { return finished(run_pipeline_command(command, console())); }
int quick_subcommand(cmd::Quick& command) { return finished(run_quick(command, console())); }
int redo_subcommand(cmd::Redo& command) { return finished(run_redo_command(command, console())); }
int continue_subcommand(cmd::Continue& command) { return finished(run_continue(command, console())); }
int revise_subcommand(cmd::Revise& command) { return finished(run_revise(command, console())); }
int deploy_subcommand(cmd::Deploy& command) { return finished(run_deploy_command(command, console())); }

}  // namespace tolvar::app::commands
