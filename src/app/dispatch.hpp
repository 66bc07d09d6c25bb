#pragma once

// Hands the typed command to the one operation that carries it out. A handler
// whose subsystem is not part of this build ends with an error saying so.

#include "app/command.hpp"

namespace tolvar::app {

// Runs the command's handler; throws `Error` when it fails.
void dispatch(CliCommand command);

}  // namespace tolvar::app
