#pragma once

// The destructive shell-command check (clause QK-SEC-002): a download piped
// into a shell or an interpreter, a recursive rm (or a deleting find) of
// root or home or of a path not known until the command runs, git push, a
// forced git clean, git commands that rewrite tracked files or the index
// where the governance files lie, `tolvar install`/`uninstall`, a write to
// or an erasure of a block device, a write, move, removal or link of the
// governance files (governance_paths.hpp) or `.git`, a program not known
// only to read them naming them, and a table of 25 catastrophic patterns.
// Every test judges the normalised reading of the line
// (shell_normalize.hpp), so quoting, $IFS, wrappers, nested scripts,
// substitutions and variables the line sets do not hide a command.

#include <string_view>
#include <vector>

#include "governance/decision.hpp"
#include "governance/governed_place.hpp"
#include "governance/shell_command.hpp"
#include "governance/shell_normalize.hpp"

namespace tolvar::governance {

struct CatastrophicPattern {
  std::string_view pattern;  // lower case, searched in the normalised command line
  std::string_view why;
  std::string_view fix;
  std::vector<std::string_view> exemptions;
  bool git_only = false;
};

// The 25 rows, in the order they are tried.
const std::vector<CatastrophicPattern>& catastrophic_patterns();

Decision check_destructive_command(std::string_view command);
// The same check on a line that is already normalised.
Decision check_destructive_command(const ShellLine& line);
// The same check where the line runs in `place`: paths are resolved as the
// file system resolves them (links included) and judged against that
// project's root, so a `.git` or a folder elsewhere is told apart from the
// project's own.
Decision check_destructive_command(std::string_view command, const GovernedPlace& place);
Decision check_destructive_command(const ShellLine& line, const GovernedPlace* place);

}  // namespace tolvar::governance
