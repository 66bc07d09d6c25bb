#pragma once

// The floor under every base tolvar starts: the project's governance files
// (its policy, trust ledger, configuration, Claude Code settings and git
// hooks) are read-only to the base's whole process tree and cannot be
// removed or renamed away. The kernel keeps it where it can (user and mount
// namespaces, see platform/read_only_floor.hpp); a governance watch checks
// and puts back what changed either way (governance_watch.hpp), and is the
// whole floor where the kernel refuses or TOLVAR_KERNEL_FLOOR switches it off.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace tolvar::host {

// The governance files, relative to the project root.
inline constexpr std::string_view kGovernanceFiles[] = {".tolvar/rules.toml", ".tolvar/trust.json", ".tolvarrc",
                                                        ".claude/settings.json", ".claude/settings.local.json"};
// The folder of git hooks, protected as a whole.
inline constexpr std::string_view kGitHooksFolder = ".git/hooks";

// Which floor is in force for the next base start.
struct BaseFloorStatus {
  bool kernel = false;
  // Why the kernel floor is off: the refused step and its errno, or the switch.
  std::string reason;
};

// TOLVAR_KERNEL_FLOOR (0/off/false turns it off; read at each call) and the
// kernel's answer to the probe (found once per process).
BaseFloorStatus base_floor_status();

// The kernel floor for a project: the root and its .tolvar, .claude and .git
// folders pinned in place, the governance files and the git hooks folder
// read-only. Only paths that exist are listed, and none that is, or lies
// behind, a symbolic link inside the root (the watch covers those).
platform::ReadOnlyFloor kernel_floor_for(const std::filesystem::path& root);

// Starts a base under the floor for `root` while the kernel floor is in
// force; without it otherwise. A start the kernel refuses is made again
// without it. Whenever a base starts without the kernel floor, the user is
// told once per process, with the reason. Throws platform::SpawnError.
platform::Child spawn_base(const platform::SpawnOptions& options, const std::filesystem::path& root);

}  // namespace tolvar::host
