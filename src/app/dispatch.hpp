#pragma once

// Hands the typed command to the one operation that carries it out. A handler
// whose subsystem is not part of this build ends with an error saying so.

#include "app/command.hpp"

namespace tolvar::app {

// Runs the command's handler and returns the exit status (0, or 1 when `ci`
// finds blocking violations: that status carries no "Error: " block).
// Throws `Error` when the handler fails.
int dispatch(CliCommand command);

}  // namespace tolvar::app
