#pragma once

// How SIGINT, SIGTERM and SIGHUP end the program once it has started a
// child (child_groups.hpp) or registered a file to remove
// (interrupt_cleanup.hpp).
//
// At once, by default: every recorded child group is killed, the registered
// files removed, and the signal ends the program as it would have.
//
// While work that must finish its own ending is in flight (an `UnwindOnEnding`
// lives: a session whose commits are still to come into the user's
// repository), the first signal is a stop instead: the child groups are
// killed, so every wait on a base returns, and `ending_stop()` is requested;
// the program runs on through its normal ending (sessions imported, locks
// and placeholders released) and `leave_if_ending` then ends it by the
// signal. The handler only writes one byte to a pipe; a watcher thread does
// the rest. A second signal, or an ending that has not come within the
// bound, ends the program at once as above (what was left is taken up by
// the next start).

#include <stop_token>

namespace tolvar::platform {

// Installs the handlers (once), unless the program has its own handler for
// a signal (or an inherited "ignore").
void install_ending_handlers() noexcept;

// While one lives, a signal is a stop that unwinds (see above).
class UnwindOnEnding {
 public:
  UnwindOnEnding() noexcept;
  ~UnwindOnEnding();
  UnwindOnEnding(const UnwindOnEnding&) = delete;
  UnwindOnEnding& operator=(const UnwindOnEnding&) = delete;
};

// For a way out that must leave while some of its work may still run:
// waits until no `UnwindOnEnding` lives (every session this process opened
// has ended, its commits imported), at most the bound a signal's ending
// has; from then on none is made: a thread that would make one waits until
// the process leaves. False when the bound passed first.
bool finish_unwinding_work() noexcept;

// Requested once a signal asked the program to end by unwinding.
std::stop_token ending_stop() noexcept;

// The signal that asked the program to end; 0 while none has.
int ending_signal() noexcept;

// When a signal asked the program to end: removes what is still registered,
// writes the interrupt note if a registered file was there when the signal
// came, and ends the program by that signal. Returns only when none did.
void leave_if_ending() noexcept;

}  // namespace tolvar::platform
