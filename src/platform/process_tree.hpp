#pragma once

// Ending a process together with everything it started.

#include <vector>

#include <sys/types.h>

namespace tolvar::platform {

// Every living descendant of `root` found under /proc (children, their
// children, ...), in breadth-first order. Empty when /proc is unreadable.
// Follows the kernel's child links, so it reads the tree only; falls back to
// descendants_by_full_scan where the kernel does not list them.
std::vector<pid_t> descendants_of(pid_t root);

// The same, found from the parent of every process under /proc.
std::vector<pid_t> descendants_by_full_scan(pid_t root);

// Whether `root` has a descendant that is still running (not a zombie).
bool has_living_descendant(pid_t root);

// Ends the process group `pgid` and, unless the leader `pid` has already been
// reaped (its id may then belong to someone else), the leader and every
// descendant found under /proc, including those that left the group. The tree
// is stopped first so nothing can fork away while it is being collected.
// Never fails; does not reap.
void kill_process_tree(pid_t pid, pid_t pgid, bool leader_reaped) noexcept;

}  // namespace tolvar::platform
