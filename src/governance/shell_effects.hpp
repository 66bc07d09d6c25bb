#pragma once

// The files one normalised shell command writes, overwrites, moves or
// removes: redirections, rm and its kin, mv, cp, install, ln, tee, truncate,
// touch, mkdir, sort -o, uniq's output, rsync, sed -i and perl -i, dd of=,
// git rm and git mv, and the lists find writes. Paths are as written (after
// quote removal); resolve them against the command's working directory with
// DirTable::walk. What find deletes depends on its tests and is judged apart.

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
