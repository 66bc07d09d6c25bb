#pragma once

// The keeper of a started program's whole process tree (see
// floored_spawn.cpp): what the process `Child` owns does between starting the
// program and its own end. Only system calls and no allocation: it runs in a
// child on the memory of a threaded process. Not an interface of its own.

#include <sys/types.h>

namespace tolvar::platform::floor_detail {

struct KeptTree {
  pid_t program = -1;    // the keeper's child that runs the program
  bool init = false;     // the init of a PID namespace of the tree's own; else its subreaper
  int ended_fd = -1;     // a signalfd for SIGCHLD (blocked)
  int lifeline_fd = -1;  // reads end of input once tolvar has gone
  pid_t tolvar_group = 0;
};

// Reaps what is handed to the keeper until the program has ended (or tolvar
// has gone, which ends the program too), then ends every process left in
// the tree and exits with the program's exit code (128 + the signal for a
// program a signal ended).
[[noreturn]] void keep_tree(const KeptTree& tree) noexcept;

// The same, in a program of its own, which the start's child on tolvar's
// memory becomes: `program_fd` is the running executable, opened before the
// start; it is re-executed in its hidden keeper mode, which only parses its
// arguments and calls `keep_tree` before anything else of the program
// starts. Returns only when the exec is refused, with its errno.
int exec_keeper(const KeptTree& tree, int program_fd) noexcept;

// Ends every process below the caller, a subreaper: its children are ended
// and reaped until none is left, each one's own children being handed to
// the caller as it goes. Only children are ever signalled: a child not yet
// reaped keeps its pid, so nothing else can be reached. `ended_fd` (a
// signalfd for SIGCHLD, or -1) wakes the wait between rounds.
void end_every_descendant(int ended_fd) noexcept;

}  // namespace tolvar::platform::floor_detail
