#pragma once

// Build and test once per tree: a check of a tree the latest recorded run
// was taken on takes that run's rows instead of running the same steps
// again, and says so. A run is recorded with its tree's key only when the
// tree was the same before and after it (or differs only in the lock file
// its own install wrote: then the key of the tree it left), so any other
// file written while the steps ran (by anyone) leaves the run unkeyed and
// never taken again.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/quality/verify_outcome.hpp"

namespace tolvar::agent::verify {

enum class TreeReuse {
  SameTree,  // take the latest recorded run when it was taken on this tree
  Never,     // always run (an explicit `tolvar verify`), still keyed for later checks
};

// The outcomes for the tree at `root`, in step order: the latest recorded
// run's rows, each with `recalled` set, when that run was taken on this very
// tree; else a fresh run of the project's steps, each carrying the tree's
// key. Empty when there is no project manifest.
std::vector<quality::VerifyOutcome> check_tree(const std::filesystem::path& root,
                                               TreeReuse reuse = TreeReuse::SameTree);

// "[verify] reused: same tree as …" for outcomes taken from the log, in the
// current language; none for a fresh run.
std::optional<std::string> recalled_line(const std::vector<quality::VerifyOutcome>& outcomes);

}  // namespace tolvar::agent::verify
