#pragma once

// One child run to its end with both output streams collected: its own
// process group, input from /dev/null, each stream's head (or tail) kept up to a cap
// (the rest is read and dropped, so a talkative child neither stalls on a full
// pipe nor dies of a closed one), an exit deadline after which the whole group
// is killed, and a bounded drain of the streams once the child is gone, so a
// grandchild that keeps a pipe open cannot hold the caller. A stop kills the
// group at once, as the deadline does. When the call returns, the child's
// group and descendants are gone.

#include <chrono>
#include <cstddef>
#include <limits>
#include <stop_token>
#include <string>

#include "platform/deadline.hpp"
#include "platform/process.hpp"

namespace tolvar::platform {

struct CollectLimits {
  // Bytes kept of each stream: its first ones, or its last ones with `keep_tail`.
  std::size_t keep_bytes = std::numeric_limits<std::size_t>::max();
  bool keep_tail = false;
  // After a time-out kill: how long to wait for the child to end.
  std::chrono::milliseconds reap_grace{5000};
  // After the child has ended: how long the streams may take to close.
  std::chrono::milliseconds drain_grace{5000};
};

struct CollectedRun {
  enum class End { Exited, TimedOut, Stopped, WaitFailed };
  End end = End::Exited;
  int exit_code = -1;  // Exited only: the code, or 128 + the signal number
  std::string out;     // raw bytes, at most `keep_bytes` (a tail may begin inside a character)
  std::string err;
  // Whether the stream reached its end within the drain grace.
  bool out_closed = false;
  bool err_closed = false;
  std::string wait_error;  // WaitFailed and Stopped only
};

// Starts `options` (standard input forced to /dev/null, both outputs piped)
// and collects it; a stop requested on `stop` ends it (`Stopped`). Throws
// SpawnError when the program cannot be started.
CollectedRun run_collected(SpawnOptions options, Deadline exit_deadline, const CollectLimits& limits = {},
                           std::stop_token stop = {});

}  // namespace tolvar::platform
