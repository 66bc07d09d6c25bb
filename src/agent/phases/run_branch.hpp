#pragma once

// Isolation of a run on a branch of its own ("tolvar/<slug>") so the user's
// branch stays untouched until they merge, and the run-baseline checkpoint of
// the shadow repository for a later rollback.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::agent::phases {

struct CheckpointEntry {
  std::string short_hash;
  std::string time;
  std::string message;
};

// The shadow repository's operations this step uses (owned by the quality
// gate's checkpoint store).
struct ShadowCheckpoints {
  // The newest `count` checkpoints, newest first; empty when there are none.
  std::function<std::vector<CheckpointEntry>(const std::filesystem::path& root, std::size_t count)> list;
  // `git rev-parse --short HEAD` of the shadow repository; nothing on failure.
  std::function<std::optional<std::string>(const std::filesystem::path& root)> head_short;
  // Records a checkpoint with `message`; its result is not used here.
  std::function<void(const std::filesystem::path& root, std::string_view message)> create;
  // Work of a first checkpoint that reads no file of the work tree, done
  // beside the branch step's look for changes; none when empty.
  std::function<void(const std::filesystem::path& root)> prepare;
};

struct IsolatedBranch {
  std::string branch;       // the new run branch
  std::string base_branch;  // the branch it was made from
};

// Moves the run onto its own branch when the project is a repository on a
// named branch with no user changes; returns the pair only when a new branch
// was created and checked out. Ensures the run-baseline checkpoint in every case.
std::optional<IsolatedBranch> isolate_run_branch(const std::filesystem::path& root, std::string_view slug,
                                                 const ShadowCheckpoints& checkpoints);

// The baseline step alone: creates "run-baseline: <slug>" unless the shadow
// repository's newest commit already is the latest baseline.
void ensure_run_baseline(const std::filesystem::path& root, std::string_view slug,
                         const ShadowCheckpoints& checkpoints);

}  // namespace tolvar::agent::phases
