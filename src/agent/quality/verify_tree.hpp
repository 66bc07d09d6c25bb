#pragma once

// The state of a project's tree as one key, so a build/test run (or a
// runtime proof) taken on it can be told apart from a run on any other
// state: a later check of the very same tree takes the recorded result
// instead of running the same commands again.
//
// The key covers every file below the root, whatever git ignores (a lock
// file, `.env`), by its path, kind, executable bit and bytes; a link by its
// target text. Only folders that are outputs of the steps themselves or of
// tolvar are left out (installed dependencies, build output, caches, the
// version-control store, `.tolvar/`, `output/`, `release/`): what the steps
// write there never decides what they see. A checked-in `vendor/` is input
// and is kept.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvar::agent::quality {

// The most the key reads before it gives up; a tree beyond either has no key.
inline constexpr std::size_t kTreeKeyMaxEntries = 50000;
inline constexpr std::uintmax_t kTreeKeyMaxBytes = std::uintmax_t{512} << 20;

// "sha256:" and 64 hexadecimal characters; nothing when the tree cannot be
// read whole (an unreadable file or folder, a bound passed, no digest), so
// nothing is ever taken as the same tree on a partial reading.
std::optional<std::string> tree_state_key(const std::filesystem::path& root);

// The key, and the key of the same tree with the package managers' lock
// files at the root left out (`package-lock.json`, `yarn.lock`,
// `Cargo.lock`, …): two trees whose second keys agree differ at most in
// what an install wrote as its lock.
struct TreeKeys {
  std::string full;
  std::string without_locks;
  bool operator==(const TreeKeys&) const = default;
};
std::optional<TreeKeys> tree_state_keys(const std::filesystem::path& root);

// The key of what a started app may read: the tree's key less the deployment
// descriptors at the root that no start of the app reads (`Dockerfile`,
// `.dockerignore`, the compose files, `.env.example`, the CI folder
// `.github/`), so writing them does not make a proven app a new one. Each is
// kept in the key as soon as another keyed file names it (a script that runs
// `docker compose`, a loader told to read `.env.example`; `dotenv-safe`, which
// reads it unasked, counts as naming it, as `docker` does for the Docker
// files and `actionlint` for `.github/`). Nothing under the same conditions
// as `tree_state_key`.
std::optional<std::string> app_inputs_key(const std::filesystem::path& root);

// The keys a build and test run is recorded under: as `tree_state_keys`, less
// the deployment descriptors nothing names, as `app_inputs_key` leaves them
// out (the gate writes them after the build's checks; no install, type check,
// test or build step reads one unless a keyed file names it).
std::optional<TreeKeys> step_inputs_keys(const std::filesystem::path& root);

}  // namespace tolvar::agent::quality
