#pragma once

// The inside of the read-only floor: what a child does between its start and
// its exec to set it up, and the report that tells the parent which step
// failed. Used by the floored spawn and by the probe; not an interface of its
// own.
//
// Everything a child needs is prepared before it starts: a child on the
// memory of a threaded process (vforked_child.hpp) may only make system
// calls until it execs or exits.

#include <string>
#include <vector>

#include <csignal>

#include "platform/read_only_floor.hpp"

namespace tolvar::platform::floor_detail {

// The steps a child reports, by number through the report pipe.
enum ChildStep : int {
  kStepUnshare = 1,
  kStepSetgroups,
  kStepUidMap,
  kStepGidMap,
  kStepPrivateRoot,
  kStepBind,
  kStepRemount,
  kStepNestedUnshare,
  kStepNestedSetgroups,
  kStepNestedUidMap,
  kStepNestedGidMap,
  kStepClone,
  kStepReadOnlyRoot,
  kStepAttach,
  kStepCapabilities,
  kStepVerify,
  kStepLandlock,
  kStepPidNamespace,
  kStepMountPoint,
  kLastFloorStep = kStepMountPoint,
  kStepProcessGroup = 20,
  kStepChdir,
  kStepStreams,
  kStepExec,
  kStepScratch = 30,
  kStepFork,
  kStepKeeper,
};

inline bool is_floor_step(int step) noexcept { return step >= kStepUnshare && step <= kLastFloorStep; }

// What a failing child writes to the report pipe before it exits.
struct ChildReport {
  int step = 0;
  int error = 0;
};

// Writes the report and ends the child with status 127. Async-signal-safe.
[[noreturn]] void report_and_exit(int fd, int step, int error) noexcept;

// Reads a child's report: nothing once the pipe closed without one (the child
// exec'd or exited cleanly).
bool read_report(int fd, ChildReport& report) noexcept;

// The floor turned into system-call arguments.
class PreparedFloor {
 public:
  explicit PreparedFloor(const ReadOnlyFloor& floor);

  // The namespaces the child is started in (clone(2) flags): under the
  // kernel floor a user, a mount and a PID namespace of its own, so the
  // child is the init of its tree and the kernel ends the whole tree with
  // it; none under Landlock.
  unsigned long clone_flags() const noexcept;
  // Whether the child is the init of a PID namespace of its own.
  bool own_pid_namespace() const noexcept { return !landlock_ && own_pids_; }

  // Sets the floor up in the calling process, a child started with
  // `clone_flags()`; only system calls, so a child on our memory may call it.
  // 0 once in force; else the errno, with the step in `*step`.
  int apply(int* step) const noexcept;

 private:
  struct Entry {
    std::string path;
    std::string source;  // empty: the path itself
    bool read_only = false;
    // Below a private folder and held by no path before it: copied before
    // anything is bound, and bound over the private folder on a mount
    // point made there (its folders, outermost first, then itself).
    std::vector<std::string> mount_point;
  };
  // Makes `entry`'s mount point in its private folder, the last of a kind
  // of the tree `fd` holds. 0 or the errno.
  static int make_mount_point(const Entry& entry, int fd) noexcept;
  // The Landlock ruleset in place of the namespaces.
  int apply_landlock(int* step) const noexcept;

  std::vector<Entry> entries_;
  std::vector<Entry> private_;
  bool read_only_elsewhere_ = false;
  bool landlock_ = false;
  bool own_pids_ = true;
  int landlock_abi_ = 0;
  // The detached copies of the writable paths and of the sources, taken
  // before the rest turns read-only or anything is bound; filled by the
  // child, which runs on this object's memory: the numbers name the child's
  // descriptors, never the parent's, and the parent never reads them.
  mutable std::vector<int> clones_;
  mutable std::vector<int> private_clones_;
  std::string uid_map_;
  std::string gid_map_;
  std::string nested_uid_map_;
  std::string nested_gid_map_;
};

// Blocks every signal in this thread for its life, so a child started
// meanwhile never runs one of our handlers; the mask is restored after.
class SignalsBlocked {
 public:
  SignalsBlocked() noexcept;
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace tolvar::platform::floor_detail
