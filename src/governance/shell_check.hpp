#pragma once

// The destructive shell-command check (clause QK-SEC-002): a download piped
// into a shell, a recursive forced rm of root or home, git push, a forced git
// clean, and a table of 25 catastrophic patterns.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "governance/decision.hpp"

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

struct GitInvocation {
  std::string subcommand;  // ASCII lower-cased; may be empty
  std::vector<std::string> args;
};

Decision check_destructive_command(std::string_view command);

// The words of a segment from the real command on, past sudo/env/nohup and the like.
std::vector<std::string> skip_command_wrappers(const std::vector<std::string>& words);

// The git subcommand and its arguments, or nothing when the segment is not git.
std::optional<GitInvocation> parse_git_invocation(const std::vector<std::string>& words);

}  // namespace tolvar::governance
