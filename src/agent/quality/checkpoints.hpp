#pragma once

// Checkpoints: snapshots of the project's files kept as commits in a shadow
// git repository of our own, `.tolvar/checkpoints.git`, whose work tree is the
// project directory. The project's own `.git` is never read or written here.
// No operation reports an error: a missing git or a failed step ends as
// false, no checkpoint or an empty list.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::quality {

// Staging excludes of every checkpoint commit: version-control directories,
// dependency and build output, virtual environments, caches, top-level logs
// and our own `.tolvar` state (the shadow repository among it). A single "*"
// never crosses "/", so the entries without a "**/" twin apply at the top only.
inline constexpr std::array<std::string_view, 18> CHECKPOINT_EXCLUDES = {
    ":(exclude,glob).git/**",
    ":(exclude,glob)**/.git/**",
    ":(exclude,glob)node_modules/**",
    ":(exclude,glob)**/node_modules/**",
    ":(exclude,glob)target/**",
    ":(exclude,glob)**/target/**",
    ":(exclude,glob)dist/**",
    ":(exclude,glob)**/dist/**",
    ":(exclude,glob)build/**",
    ":(exclude,glob)**/build/**",
    ":(exclude,glob).next/**",
    ":(exclude,glob).nuxt/**",
    ":(exclude,glob).output/**",
    ":(exclude,glob).venv/**",
    ":(exclude,glob)**/__pycache__/**",
    ":(exclude,glob).tolvar/**",
    ":(exclude,glob)**/.tolvar/**",
    ":(exclude,glob)*.log",
};

// One listed checkpoint, as git prints it.
struct CheckpointEntry {
  std::string short_hash;    // %h
  std::string committed_at;  // %cI, strict ISO 8601 with offset
  std::string subject;       // %s, the label
};

// A git run that finished; the outputs are the raw bytes.
struct GitOutcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `<root>/.tolvar/checkpoints.git`.
std::filesystem::path checkpoint_repo_dir(const std::filesystem::path& root);

// Runs `git --git-dir <shadow repository> --work-tree <root> <args...>` in the
// root and waits for it. Nothing when git cannot be started.
std::optional<GitOutcome> checkpoint_git(const std::filesystem::path& root, const std::vector<std::string>& args);

// Stages the whole work tree, ignored files included, except the
// `CHECKPOINT_EXCLUDES`. The exit status is the caller's to judge.
std::optional<GitOutcome> checkpoint_add_pathspecs(const std::filesystem::path& root);

// True when the shadow repository exists and has a commit.
bool has_checkpoint_repo(const std::filesystem::path& root);

// True when the shadow repository exists or was just created.
bool ensure_checkpoint_repo(const std::filesystem::path& root);

// The shadow repository's HEAD as a short hash; nothing when there is none.
std::optional<std::string> checkpoint_head_short(const std::filesystem::path& root);

// Before a project's first checkpoint: creates the shadow repository and
// copies into it the objects of the project's HEAD commit, which the first
// checkpoint would otherwise copy itself. Reads no file of the work tree, so
// it may run beside anything that changes none. Does nothing once a
// checkpoint exists; a failed copy is left to the first checkpoint.
void prepare_first_checkpoint(const std::filesystem::path& root);

// Commits the work tree (even unchanged) with `label` as the message; the new
// checkpoint's short hash, or nothing when a step failed.
std::optional<std::string> create_checkpoint(const std::filesystem::path& root, std::string_view label);

// As `create_checkpoint`, but nothing when the staged tree equals the last
// checkpoint.
std::optional<std::string> checkpoint_if_changed(const std::filesystem::path& root, std::string_view label);

// At most `max_count` checkpoints of every ref, newest first.
std::vector<CheckpointEntry> list_checkpoints(const std::filesystem::path& root, std::size_t max_count);

}  // namespace tolvar::agent::quality
