#pragma once

// Drives a child's piped standard streams from one thread: hands out standard
// output as it arrives while feeding standard input and draining standard
// error in the background of the same poll loop, so a child that fills one
// pipe while we wait on another can never deadlock a run. Every wait takes a
// deadline and honours the stop token.

#include <cstddef>
#include <stop_token>
#include <string>

#include "platform/capped_buffer.hpp"
#include "platform/deadline.hpp"
#include "platform/process.hpp"
#include "platform/stop_waker.hpp"

namespace tolvar::platform {

struct ChildIoOptions {
  // Bytes written to the child's standard input, which is then closed. When
  // `feed_stdin` is false the input pipe (if any) is closed at once.
  std::string stdin_bytes;
  bool feed_stdin = false;
  // Standard error kept (its head); the rest is read and dropped so the child
  // never blocks on a full pipe.
  std::size_t stderr_cap = 256 * 1024;
  // Largest single read of standard output.
  std::size_t read_size = 8192;
  // A wait for standard output also wakes (`Stderr`) when standard error
  // brings bytes, which `take_fresh_stderr` then hands over.
  bool wake_on_stderr = false;
};

class ChildIo {
 public:
  enum class Wake { Data, End, Exited, Error, Timeout, Stopped, Stderr };

  ChildIo(Child& child, ChildIoOptions options, std::stop_token stop = {});
  ChildIo(const ChildIo&) = delete;
  ChildIo& operator=(const ChildIo&) = delete;

  // Waits for standard output: `Data` appends up to `read_size` bytes to
  // `out`; `End` once it is closed; `Error` with `last_error()` set.
  Wake read_stdout(std::string& out, Deadline deadline);

  // Waits for the child to exit: `Exited`, its code in the child's `exit_code()`.
  // `Error` when the exit cannot be waited for.
  Wake wait_exit(Deadline deadline);

  // Keeps feeding standard input and draining standard error until both are
  // done or `deadline` passes.
  void finish_streams(Deadline deadline);

  bool stdin_done() const noexcept { return !stdin_.valid(); }
  bool stderr_done() const noexcept { return !stderr_.valid(); }
  int last_error() const noexcept { return error_; }
  const CappedBuffer& stderr_bytes() const noexcept { return stderr_bytes_; }
  // The standard error read since the last call (at most 64 KiB of it; the
  // rest is dropped), when `wake_on_stderr` is set.
  std::string take_fresh_stderr();
  bool stop_requested() const noexcept { return waker_.stop_requested(); }

 private:
  enum class Want { Stdout, Exit, Streams };
  Wake pump(Want want, Deadline deadline, std::string* out);
  void write_stdin();
  void read_stderr();

  Child& child_;
  UniqueFd stdin_, stdout_, stderr_;
  std::string pending_;
  std::size_t written_ = 0;
  std::size_t read_size_;
  CappedBuffer stderr_bytes_;
  bool wake_on_stderr_ = false;
  std::string fresh_stderr_;
  StopWaker waker_;
  int error_ = 0;
};

}  // namespace tolvar::platform
