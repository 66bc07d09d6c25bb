#pragma once

// The floor under every base tolvar starts: the project's governance files
// (its policy, trust ledger, configuration, Claude Code settings and git
// hooks) are read-only to the base's whole process tree and cannot be
// removed or renamed away. The kernel keeps it where it can (user and mount
// namespaces, see platform/read_only_floor.hpp); a governance watch checks
// and puts back what changed either way (governance_watch.hpp), and is the
// whole floor where the kernel refuses or TOLVAR_KERNEL_FLOOR switches it off.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/floor_release.hpp"
#include "platform/process.hpp"

namespace tolvar::host {

// The governance files, relative to the project root.
inline constexpr std::string_view kGovernanceFiles[] = {".tolvar/rules.toml", ".tolvar/trust.json", ".tolvarrc",
                                                        ".claude/settings.json", ".claude/settings.local.json"};
// The folder of git hooks, protected as a whole.
inline constexpr std::string_view kGitHooksFolder = ".git/hooks";
// The repository's own configuration: it names programs git runs
// (core.fsmonitor, core.pager, filters, diff drivers, the ssh command).
inline constexpr std::string_view kGitConfigFile = ".git/config";
// What tolvar restores from, read-only to everything but tolvar's own git.
inline constexpr std::string_view kHistoryFolder = ".tolvar/history";
inline constexpr std::string_view kCheckpointStore = ".tolvar/checkpoints.git";

// What of the project's .git folder the tree on the floor may write; .git
// itself is always pinned in place and its hooks read-only.
enum class GitAccess {
  // Nothing: for work nobody confirms as it happens (a single-shot base call,
  // the project's own scripts), which could otherwise remove or rewrite
  // history for good.
  None,
  // History may grow but not shrink, the repository's configuration is
  // read-only: for a session, whose every tool call the hook judges (history
  // actions are asked). What was in the object store is read-only; the
  // session's own objects go to a store of their own, moved into the
  // repository's when the session has ended.
  History,
  // Everything but the hooks: for tolvar's own git, which runs only the
  // commands tolvar chose, with every setting that runs a program overridden.
  Tolvar,
};

// Which floor is in force for the next base start.
struct BaseFloorStatus {
  bool kernel = false;
  // Why the kernel floor is off: the refused step and its errno, or the switch.
  std::string reason;
  // Where the kernel refused the floor (not where it was switched off) but
  // offers Landlock: the tree may then write only in the project, the
  // temporary folders and the writable places of HOME (platform/read_only_floor.hpp).
  bool landlock = false;
};

// TOLVAR_KERNEL_FLOOR (0/off/false turns it off; read at each call) and the
// kernel's answer to the probe (found once per process).
BaseFloorStatus base_floor_status();

// The kernel floor for a project, a write floor: the file system read-only
// but for the project, the temporary folders, /dev and /proc, the bases' own
// state folders and the package managers' caches in HOME; in the project, the
// root and its .tolvar, .claude and .git folders pinned in place, the
// governance files, .git/config and the git hooks folder read-only; outside
// it, tolvar's own executables, the user's git configuration and the bases'
// configuration files read-only. Only paths that exist are listed, and none
// that is, or lies behind, a symbolic link inside the root, but a governance
// file reached through a link is bound read-only where it really lies.
class SessionRepository;
platform::ReadOnlyFloor kernel_floor_for(const std::filesystem::path& root,
                                         GitAccess git = GitAccess::History,
                                         const SessionRepository* session = nullptr);

class WatchedCall;
class FloorPlaceholders;
class HomeStarterKeys;
class HomeStarterPlaces;
class SessionTemp;

// What holds a project tool's run in check while it runs, kept by the caller
// until the run has ended and then finished: the run's own temporary folder
// (its TMPDIR, and on the kernel floor its /tmp and /var/tmp), removed at
// the finish; where the kernel floor is off, the governance watch too, which
// puts back what the run changed to the governance files and the audit.
class ProjectToolWatch {
 public:
  ProjectToolWatch() noexcept;
  explicit ProjectToolWatch(const std::filesystem::path& root);
  ProjectToolWatch(ProjectToolWatch&&) noexcept;
  ProjectToolWatch& operator=(ProjectToolWatch&&) noexcept;
  // A backstop for a holder that never finished (an exception on the way).
  ~ProjectToolWatch();

  // Once the run's tree has ended: puts back what it changed in HOME (the
  // places and the base's MCP servers that start programs later) and in the
  // governance files and the audit, and removes the placeholders no other
  // floor needs, and the run's temporary folder with all in it; says the
  // worst of how that went. Once: a second call
  // holds nothing. Never throws.
  FloorRelease finish() noexcept;

 private:
  friend ProjectToolWatch put_on_project_floor(platform::SpawnOptions&, const std::filesystem::path&);
  std::unique_ptr<WatchedCall> watch_;
  std::unique_ptr<FloorPlaceholders> placeholders_;
  // The base's MCP servers in its state file, put back when the run has ended.
  std::unique_ptr<HomeStarterKeys> home_keys_;
  std::unique_ptr<HomeStarterPlaces> home_places_;
  // The run's temporary folder, gone with everything in it at the finish.
  std::shared_ptr<SessionTemp> temp_;
};

// The floor for a program tolvar itself runs in a project that runs code the
// base could write or configure (the project's toolchain, its dev server and
// end-to-end runner; git goes through project_git.hpp): the same floor as a
// base's, with .git read-only (GitAccess::None), set on `options.floor`,
// and a temporary folder of the run's own, set as TMPDIR on `options.env`
// (on the kernel floor it is /tmp and /var/tmp too; under Landlock the
// shared folders are not the run's to write). What the tool is told by name
// (its arguments and environment, set before this call) stays where it is.
// Where the kernel floor is off it is left unset, the user is told once, as
// for a base, and the watch returned stands in for it.
[[nodiscard]] ProjectToolWatch put_on_project_floor(platform::SpawnOptions& options,
                                                    const std::filesystem::path& root);

// The floor alone, with no watch where it is off: for git (with
// GitAccess::Tolvar), whose settings that run programs are overridden
// (project_git.hpp) and which runs too often to keep the whole audit in
// memory each time; it runs only the commands tolvar chose, so it keeps
// the shared temporary folders.
void put_on_project_floor_only(platform::SpawnOptions& options, const std::filesystem::path& root, GitAccess git);

// Whether `path` is a placeholder a floor in use made for a governance file
// that was absent: a floor that starts while a governance file does not
// exist in its folder (.tolvar, .claude) makes an empty one ("{}" for JSON)
// and binds it read-only, so the tree cannot create it; the placeholder
// goes once the last child that needs it has ended. The watch counts it as
// absent, and so does a checkpoint; so too the recorded placeholders of
// another tolvar, live or killed, that are still as it made them.
bool is_floor_placeholder(const std::filesystem::path& path);

// Whether `path` is a governance folder (.claude, .tolvar) a floor in use
// made to hold such placeholders; it goes with them, and the watch counts
// it as absent too: it is tolvar's, never the base's doing.
bool is_floor_made_folder(const std::filesystem::path& path);

// Starts a base under the floor for `root`: the kernel floor while it is in
// force, else Landlock where the kernel offers it, else none. In every case
// nothing the base's tree starts outlives the base (SpawnOptions::contained). A start the
// kernel refuses is made again one step down that list. Whenever a base
// starts without the kernel floor, the user is told once per process, with
// the reason. Throws platform::SpawnError.
platform::Child spawn_base(const platform::SpawnOptions& options, const std::filesystem::path& root,
                           GitAccess git = GitAccess::History);

}  // namespace tolvar::host
