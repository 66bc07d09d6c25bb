#pragma once

// Help texts rendered from the definitions. The short form (`-h`) keeps each
// argument on one line; the long form (`--help`) uses the long about, puts
// each help below its argument and lists possible values with their help.
// A command without any long text renders the short form for both.

#include <string>

#include "app/cli/spec.hpp"

namespace tolvar::app::cli {

enum class HelpForm { Short, Long };

std::string render_root_help(const RootDef& root, HelpForm form);
std::string render_subcommand_help(const RootDef& root, const CommandDef& command, HelpForm form);

// "tolvar [COMMAND]" for the root, "tolvar run [OPTIONS] <REQUIREMENT>" for a subcommand.
std::string usage_of(const RootDef& root, const CommandDef* command);

// How an argument is named in messages: "--slug <SLUG>", "--force", "<REQUIREMENT>".
std::string display_arg(const ArgDef& arg);

}  // namespace tolvar::app::cli
