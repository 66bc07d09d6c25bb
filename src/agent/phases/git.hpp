#pragma once

// Git as the installed program, run with an argument vector (never a shell)
// in its own process group, and the small repository readers built on it.
// Nothing here throws: a git that cannot start or fails gives the neutral
// answer documented per function.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::phases {

struct GitOutput {
  int exit_code = -1;
  std::string out;  // standard output, invalid UTF-8 replaced
  std::string err;  // standard error (head), invalid UTF-8 replaced
};

// Runs `git <args>` in `dir`. Nothing when git cannot be started or does not
// finish within a minute (it is then killed).
std::optional<GitOutput> git_command(const std::filesystem::path& dir, const std::vector<std::string>& args);
// As `git_command`, in `cwd` when given, else in our own working directory.
std::optional<GitOutput> git_command_in(const std::optional<std::filesystem::path>& cwd,
                                        const std::vector<std::string>& args);

// Standard output when git exits with 0; nothing otherwise.
std::optional<std::string> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args);

// The checked-out branch; empty for a detached HEAD or when git fails.
std::string current_branch(const std::filesystem::path& root);

// "tolvar/" + the text with ASCII letters lower-cased, digits kept, every
// other character "-", outer "-" removed; "tolvar/change" when nothing is left.
std::string branch_slug(std::string_view text);

// Whether refs/heads/<name> exists; tags and remote branches do not count.
bool git_ref_exists(const std::filesystem::path& root, std::string_view name);

// Whether `git status --porcelain` lists a change outside .tolvar, output and
// .claude. A path is judged without git's quotes; a rename by its new path.
bool has_user_changes(const std::filesystem::path& root);

// "<base>-2" … "<base>-99", the first that is not a branch; else "<base>-<unix seconds>".
std::string unique_branch_name(const std::filesystem::path& root, std::string_view base);

// `git -C <dir> status --porcelain`, untrimmed; nothing when git fails.
std::optional<std::string> git_status_porcelain(const std::filesystem::path& dir);

// Equal after dropping trailing white space of each line and the empty lines.
bool same_worktree_status(std::string_view a, std::string_view b);

// The number of real source files under the root (at most 600).
std::size_t count_source_files(const std::filesystem::path& root);

}  // namespace tolvar::agent::phases
