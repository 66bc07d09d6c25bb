#pragma once

// `tolvar redo <phase>`: runs one phase of the recorded run again with the
// inputs that run had (requirement, slug and base from the workflow state),
// typically to replace a phase left on templates when the base went away.

#include "app/command.hpp"
#include "app/commands/run_support.hpp"

namespace tolvar::app::commands {

int run_redo_command(const cmd::Redo& args, CommandStreams io,
                     const BaseServices& services = default_base_services());

}  // namespace tolvar::app::commands
