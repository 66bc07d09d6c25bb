#pragma once

// The base process a session owns: the child behind a mutex so `exit_status`
// can try it without waiting, the bounded reap behind every `end`, and the
// thread that keeps the tail of its standard error.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "host/stderr_tail.hpp"
#include "platform/fd.hpp"
#include "platform/process.hpp"

namespace tolvar::host::session {

inline constexpr auto kEndGrace = std::chrono::seconds(2);
inline constexpr auto kStderrDrain = std::chrono::milliseconds(2000);

// Whether a base has closed its standard output: one that has is on its way
// out, and may still be tidying up (an interpreter's shutdown) when its
// session ends.
enum class BaseOutput { Open, Ended };

class BaseChild {
 public:
  explicit BaseChild(platform::Child child) : child_(std::move(child)) {}

  // Nothing while it runs or while the lock is held elsewhere; never waits.
  std::optional<std::uint32_t> exit_status();
  // Kills the process group unless already reaped, then waits for its exit
  // (woken by it, not by polling), for at most `grace`. A base whose output
  // has ended is first given `grace` to exit by itself, so the status it is
  // reported with is its own rather than the kill's.
  void reap(BaseOutput output, std::chrono::milliseconds grace = kEndGrace);
  pid_t pid() const noexcept { return child_.pid(); }

 private:
  std::mutex mutex_;
  platform::Child child_;
};

// Reads `fd` line by line into `tail` until the stream ends or `stop`:
// invalid UTF-8 becomes U+FFFD, trailing CR/LF are removed.
void read_stderr_tail(platform::UniqueFd fd, std::shared_ptr<StderrTail> tail, std::stop_token stop);

// The tail a session reports. A base that has exited may have written its
// last lines just before: they can still be in the pipe when the exit is
// seen, so once `child` has exited this waits briefly for the reader to
// reach the end of the stream (a grandchild holding it open costs the wait).
std::optional<std::string> exited_aware_tail(BaseChild& child, const StderrTail& tail);

// Starts `read_stderr_tail` on its own thread when `fd` is open.
std::jthread start_stderr_reader(platform::UniqueFd fd, std::shared_ptr<StderrTail> tail);

// "exit code: N" (in 0x-prefixed lower-case hex when the high bit is set).
std::string exit_status_text(std::uint32_t code);

}  // namespace tolvar::host::session
