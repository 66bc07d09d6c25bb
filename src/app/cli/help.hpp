#pragma once

// Help texts rendered from the definitions. The short form (`-h`) keeps each
// argument on one line; the long form (`--help`) uses the long about, puts
// each help below its argument and lists possible values with their help.
// A command without any long text renders the short form for both.

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/cli/spec.hpp"

namespace tolvar::app::cli {

enum class HelpForm { Short, Long };

std::string render_root_help(const RootDef& root, HelpForm form);
std::string render_subcommand_help(const RootDef& root, const CommandDef& command, HelpForm form);

// "tolvar [COMMAND]" for the root, "tolvar run [OPTIONS] <REQUIREMENT>" for a subcommand.
std::string usage_of(const RootDef& root, const CommandDef* command);

// How an argument is named in messages: "--slug <SLUG>", "--force", "<REQUIREMENT>".
std::string display_arg(const ArgDef& arg);

// The help's and the usage errors' texts in the interface language. They are
// looked up only when a help or an error is shown, never when the
// definitions are built: a start that shows neither reads no catalog. The
// English literal stands in for a text the catalogs lack; `cli_text_args`
// fills its "{}" placeholders left to right.
std::string cli_text(std::string_view key, std::string_view english);
std::string cli_text_args(std::string_view key, std::string_view english, std::initializer_list<std::string_view> args);

}  // namespace tolvar::app::cli
