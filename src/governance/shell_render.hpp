#pragma once

// The normalised command line as one lower-case text for the substring
// tables (the catastrophic patterns, the command-risk classes): each
// command's words joined by single spaces with the verb as its base name and
// git past its global options; commands joined by " ; " or " | ". Text that
// is only data is left out: the arguments of echo and printf, the patterns
// and files of search programs (grep, rg ...) and of the git subcommands that
// only read (log, show, grep, diff ...), git commit and tag messages, the
// scripts of `sh -c` and eval (read as commands of their own), and
// here-documents fed to programs that only pass data on.

#include <string>

#include "governance/shell_normalize.hpp"

namespace tolvar::governance {

std::string render_shell_line(const ShellLine& line);

// Runs of white space as one space, the ends trimmed, ASCII lower-cased.
std::string squeeze_and_lower(std::string_view text);

}  // namespace tolvar::governance
