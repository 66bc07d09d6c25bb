#pragma once

// The files one normalised shell command writes, overwrites, moves or
// removes: redirections, rm and its kin, mv, cp, install, ln, tee, truncate,
// sed -i and perl -i, dd of=, git rm and git mv, and find -delete. Paths are
// as written (after quote removal); resolve them against the command's
// working directory with DirTable::walk.

#include <cstdint>
#include <string>
#include <vector>

#include "governance/shell_normalize.hpp"

namespace tolvar::governance {

enum class PathEffect : std::uint8_t {
  Write,   // created, overwritten, appended to or truncated
  Remove,  // deleted, or moved away
};

struct PathTarget {
  std::string path;
  PathEffect effect = PathEffect::Write;
  bool by_redirect = false;
};

std::vector<PathTarget> path_targets(const ShellCommand& command);

}  // namespace tolvar::governance
