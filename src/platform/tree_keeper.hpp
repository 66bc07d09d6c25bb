#pragma once

// The keeper of a started program's whole process tree (see
// floored_spawn.cpp): what the process `Child` owns does between starting the
// program and its own end. Only system calls and no allocation: it runs in a
// child of a threaded process. Not an interface of its own.

#include <sys/types.h>

namespace tolvar::platform::floor_detail {

struct KeptTree {
  pid_t program = -1;    // the keeper's child that runs the program
  bool init = false;     // the init of a PID namespace of the tree's own; else its subreaper
  int ended_fd = -1;     // a signalfd for SIGCHLD (blocked)
  int lifeline_fd = -1;  // reads end of input once tolvar has gone
  int report_fd = -1;    // the keeper's copy of the start report's pipe, closed at once
  pid_t tolvar_group = 0;
};

// Reaps what is handed to the keeper until the program has ended (or tolvar
// has gone, which ends the program too), then ends every process left in
// the tree and exits with the program's exit code (128 + the signal for a
// program a signal ended).
[[noreturn]] void keep_tree(const KeptTree& tree) noexcept;

// The same, in a program of its own: the keeper, a fork of tolvar, would
// otherwise hold on to tolvar's memory as it was at the fork for as long as
// the tree runs. `program_fd` is the running executable, opened before the
// fork; it is re-executed in its hidden keeper mode, which only parses its
// arguments and calls `keep_tree` before anything else of the program
// starts. Where the exec is refused (a floor that does not let that file
// run), the fork keeps the tree itself.
[[noreturn]] void exec_keeper(const KeptTree& tree, int program_fd) noexcept;

// Ends every process below the caller, a subreaper: its children are ended
// and reaped until none is left, each one's own children being handed to
// the caller as it goes. Only children are ever signalled: a child not yet
// reaped keeps its pid, so nothing else can be reached. `ended_fd` (a
// signalfd for SIGCHLD, or -1) wakes the wait between rounds.
void end_every_descendant(int ended_fd) noexcept;

}  // namespace tolvar::platform::floor_detail
