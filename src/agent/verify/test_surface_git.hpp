#pragma once

// The test surface of a commit, read from the repository's objects instead
// of the working tree: the same files, limits and counts as
// `snapshot_test_surface` would give for a checkout of that commit, without
// touching the working tree, the index or any ref. Review reports compare it
// with the working tree to tell whether a change set weakened the tests.

#include <filesystem>
#include <optional>
#include <string_view>

#include "agent/verify/test_surface.hpp"

namespace tolvar::agent::verify {

// The surface of the tree of `commit` below `root` (the part of the
// repository that `root` holds); none when git cannot list the tree or read
// its objects, so a guard built on it fails open.
std::optional<TestSurface> test_surface_at_commit(const std::filesystem::path& root, std::string_view commit);

}  // namespace tolvar::agent::verify
