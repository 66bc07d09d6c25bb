#pragma once

// The session's processes, owned in one place. Whatever a base or a project
// tool starts may leave the process tree it was started in (setsid, nohup, a
// double fork) and so escape the group and tree kills of `Child`. While a
// `SessionProcesses` lives, this process is the children's subreaper: every
// such orphan is handed to us rather than to the system's init, so it stays
// a descendant and can be found. Dropping the owner (the session's end) ends
// every descendant still running, bounded, and reaps the orphans among them;
// the children a `Child` owns are ended but left to it to reap.
//
// The floor adds no PID namespace of its own, so this holds the same in every
// mode: under the kernel floor, under Landlock and with no floor at all.

#include <chrono>
#include <cstddef>

#include <sys/types.h>

namespace tolvar::platform {

class SessionProcesses {
 public:
  // Makes this process the subreaper of its descendants; one owner at a time.
  SessionProcesses() noexcept;
  // end(), then gives the subreaper role back as it was.
  ~SessionProcesses();
  SessionProcesses(const SessionProcesses&) = delete;
  SessionProcesses& operator=(const SessionProcesses&) = delete;

  // Whether the kernel took this process on as subreaper (false: orphans go
  // to init and only what is still below us is ended).
  bool collecting() const noexcept { return collecting_; }

  // Ends every descendant (but those of a spared group), waiting at most
  // `bound` for the orphans among them to go, and reaps those; writes one
  // log line when anything was left running. Returns how many it ended.
  // May be called more than once.
  std::size_t end(std::chrono::milliseconds bound = std::chrono::seconds(2)) noexcept;

 private:
  bool collecting_ = false;
  int previous_ = 0;
};

// A process group meant to outlive the session (a clipboard owner's server,
// which holds what was copied): the session's end leaves it running.
void spare_group_at_session_end(pid_t pgid) noexcept;

}  // namespace tolvar::platform
