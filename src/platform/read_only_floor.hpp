#pragma once

// A floor the kernel keeps under a child's whole process tree: chosen paths
// are read-only to it and cannot be removed or renamed away, whatever program
// the tree runs. The child enters a user and a mount namespace of its own
// (no privilege needed where unprivileged user namespaces are allowed), binds
// each listed path onto itself, read-only where asked, and then enters a
// second, nested pair of namespaces. The kernel locks every mount inherited
// into that less privileged mount namespace: even as root of its namespace,
// nothing in the tree can unmount the binds or make them writable again.
// A bound path is also a mount point, which rename and unlink refuse.
//
// With `read_only_elsewhere` the whole file system is read-only to the tree
// except the paths listed writable (a write floor). And whatever the paths,
// the tree holds no capability and cannot gain one (the bounding and ambient
// sets are emptied and no new privileges are granted on exec), so nothing in
// it can mount over what the floor shows, even where tolvar runs as root:
// root outside is seen as kFloorRootStandIn inside.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::platform {

// The user and group id root outside has on the floor, where nobody is root.
inline constexpr unsigned kFloorRootStandIn = 1000;

struct FloorPath {
  FloorPath(std::filesystem::path path_, bool read_only_ = true, std::filesystem::path source_ = {})
      : path(std::move(path_)), read_only(read_only_), source(std::move(source_)) {}

  // Absolute. A path that is gone when the child starts is left out.
  std::filesystem::path path;
  // False: bound writable onto itself, so it stays in place while what lies
  // in it can still be written.
  bool read_only = true;
  // Shown at `path` in its place, when set: another existing folder or file
  // of the same kind, taken as it was before any path of the floor was
  // bound. A later path may lie below this one.
  std::filesystem::path source;
};

struct ReadOnlyFloor {
  // Applied in order: a folder before anything inside it.
  std::vector<FloorPath> paths;
  // Folders shown as another, fresh one of the same kind (`source`): a
  // session's private temporary folders. Applied before `paths`; a path
  // listed below one of them that no path before it holds is bound at its
  // own name over it, its mount point made there first, so what is listed
  // stays where it was and nothing else of the folder is seen. Only with the
  // namespaces: Landlock shows every folder as it is.
  std::vector<FloorPath> private_folders = {};
  // Everything not listed writable is read-only: the writable paths become
  // the only places the tree can change.
  bool read_only_elsewhere = false;
  // Where the kernel refuses the namespaces: a Landlock ruleset in their
  // place, under which the tree may write only beneath the writable paths
  // (and /dev, /proc). Landlock only grants, never takes away below a grant:
  // the read-only paths inside a writable one are not held, nothing is bound
  // or pinned, and capabilities are dropped only where the process has the
  // right to (root). No new privileges are granted on exec either way.
  bool landlock = false;
  // With the namespaces, the tree also gets a PID namespace of its own (and
  // a /proc that shows only it): its keeper is the init whose end the kernel
  // makes the end of every process in it, and nothing outside can be seen
  // or signalled from it. Off for a tool whose pids are read from outside
  // (a pid file, the user's shell); its keeper is then its subreaper, as
  // under Landlock.
  bool own_pids = true;
};

// The Landlock ABI version the kernel offers; 0 where it has none.
int landlock_abi();

// Whether the kernel sets the floor up, as found by a throw-away child that
// tries the whole setup once per process.
struct KernelFloorSupport {
  bool available = false;
  // The step the kernel refused and its errno, when not available.
  std::string failed_step;
  int error = 0;

  // "the kernel refused <step>: <text> (<ERRNO>)"; empty when available.
  std::string reason() const;
};

// The probe's answer, found on the first call and kept for the process.
const KernelFloorSupport& kernel_floor_support();

// The text of a step number reported by a child (see floor_setup.hpp).
std::string floor_step_text(int step);

// "the kernel refused <step>: <text> (<ERRNO>)"; with no errno, the step that
// did not hold.
std::string floor_refusal_text(int step, int error);

}  // namespace tolvar::platform
