#pragma once

// Small helpers of the command layer: the workspace root of a handler, the
// base named by a `--backend` word, the default slug of a directory, and one
// git command of the `pr` flow that reports its failure instead of raising it.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "platform/files_below.hpp"

namespace tolvar::app::commands {

// The explicit root unchanged, else the current directory (no upward search).
// An unreadable current directory is the error "could not resolve project
// root (cwd unreadable)" with the system's error as its cause.
std::filesystem::path workspace_root(const std::optional<std::filesystem::path>& explicit_root);

// The base a `--backend` word names: exact, case-sensitive, no trimming. The
// value's order is the order of the base ids (claude-code, codex, opencode).
std::optional<BackendArg> parse_backend_name(std::string_view text);

// The path's last component as UTF-8 text; "project" when there is none (".",
// "..", "/") or it is not valid UTF-8.
std::string default_slug(const std::filesystem::path& path);

// A detected stack as the reader sees it: the stack's own name, or the
// reader's word for none when no manifest was recognised.
std::string shown_stack(std::string_view stack);

// Writes into a repository we did not create never follow a link below its root.
using platform::remove_file_below;
using platform::write_file_below;

// Runs `git <args>` in `dir` with no input and its output captured. True on
// exit code 0; otherwise prints `pr.git_failed` (the arguments joined by
// spaces, git's trimmed standard error or the start error) on `out` and
// returns false. Never throws.
bool run_pr_git(const std::filesystem::path& dir, const std::vector<std::string>& args, std::ostream& out);

}  // namespace tolvar::app::commands
