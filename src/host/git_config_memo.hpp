#pragma once

// The named-programs listing of a repository's configuration, read once per
// repository per process and read again when any file git would take it from
// changes. Every project git call needs the listing (project_git.hpp), and a
// build makes dozens of calls in the same repository; the files' identity
// (device, inode, size, modification time) is compared before each call, so
// a setting a base writes between two calls is always seen.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tolvar::host {

// The top of the work tree git finds from `dir` (the nearest folder holding a
// .git, with `dir` made canonical), or nothing when there is none.
std::optional<std::filesystem::path> work_tree_top(const std::filesystem::path& dir);

// The listing for `dir`: the last one read there while the files that
// configure the repository found from `dir` (its own config and worktree
// config, the common dir's, the user's and the system's) keep the identity
// they had when it was read; otherwise `read(dir)`, kept for next time.
// Never kept when the listing names an include (its targets are not
// followed), when git's configuration comes from the environment, or when a
// file changed so recently that a rewrite could keep its identity.
std::string memo_git_config(const std::filesystem::path& dir,
                            const std::function<std::string(const std::filesystem::path&)>& read);

}  // namespace tolvar::host
