#pragma once

// The destructive shell-command check (clause QK-SEC-002): a download piped
// into a shell or an interpreter, a recursive forced rm (or a deleting find)
// of root or home, git push, a forced git clean, a write to a block device, a
// write to the governance files or `.git`, and a table of 25 catastrophic
// patterns. Every test judges the normalised reading of the line
// (shell_normalize.hpp), so quoting, $IFS, wrappers, nested scripts and
// substitutions do not hide a command.

#include <string_view>
#include <vector>

#include "governance/decision.hpp"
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

}  // namespace tolvar::governance
