#pragma once

// The process groups this program has started and not yet ended. Every child
// is started in a group of its own, so a terminal's Ctrl-C or hang-up reaches
// only us, never a dev server or build we started: without this, ending us
// would leave such a group running (and holding its port). The first start
// of a child makes SIGINT, SIGTERM and SIGHUP end every recorded group
// (ending_signals.hpp), unless the program has its own handler for the signal.

#include <cstddef>
#include <functional>

#include <sys/types.h>

namespace tolvar::platform {

// Records a group we started; the first call installs the signal handlers.
// Never fails (with every slot taken the group is simply not recorded).
void register_child_group(pid_t pgid) noexcept;

// Forgets a group once it has been ended and reaped.
void unregister_child_group(pid_t pgid) noexcept;

// Kills every recorded group. Async-signal-safe, for a handler of our own
// that replaces the default one.
void end_child_groups() noexcept;

// The number of groups recorded now.
std::size_t recorded_child_groups() noexcept;

// While it lives, every group recorded on the thread that made it is also
// handed to `seen` (on that thread, right after the child started), so work
// that starts children deep inside a call it cannot interrupt can still end
// them from outside. Watches nest; each lives on one thread.
class ChildGroupWatch {
 public:
  explicit ChildGroupWatch(std::function<void(pid_t)> seen) noexcept;
  ~ChildGroupWatch();
  ChildGroupWatch(const ChildGroupWatch&) = delete;
  ChildGroupWatch& operator=(const ChildGroupWatch&) = delete;

 private:
  friend void register_child_group(pid_t pgid) noexcept;
  std::function<void(pid_t)> seen_;
  ChildGroupWatch* previous_;
};

}  // namespace tolvar::platform
