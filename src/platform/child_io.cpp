/*
 * Moves bytes between this process and a child over nonblocking pipes, with one poll loop, `pump`,
 * behind all three kinds of wait. Each round also feeds stdin and drains stderr when they are
 * ready, whatever the caller waits for. A finished stream has its handle reset, which drops it
 * from later rounds. Stdout is read only through `read_stdout`.
 */
#include "platform/child_io.hpp"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <utility>

#include <poll.h>

namespace tolvar::platform {

namespace {

// Limits stderr held between two calls of `take_fresh_stderr`; bytes beyond it still go to
// `stderr_bytes_`, under that buffer's own cap.
constexpr std::size_t kFreshStderrCap = 64 * 1024;

}  // namespace

ChildIo::ChildIo(Child& child, ChildIoOptions options, std::stop_token stop)
    : child_(child),
      stdin_(std::move(child.stdin_pipe())),
      stdout_(std::move(child.stdout_pipe())),
      stderr_(std::move(child.stderr_pipe())),
      pending_(std::move(options.stdin_bytes)),
      read_size_(options.read_size == 0 ? 8192 : options.read_size),
      stderr_bytes_(options.stderr_cap, CappedBuffer::Keep::Head),
      wake_on_stderr_(options.wake_on_stderr),
      waker_(std::move(stop)) {
  // With nothing to feed, closing our end at once lets the child see end of input instead of
  // waiting for it.
  if (!options.feed_stdin || pending_.empty()) stdin_.reset();
  if (stdin_) set_nonblocking(stdin_.get());
  if (stderr_) set_nonblocking(stderr_.get());
  if (stdout_) set_nonblocking(stdout_.get());
}

void ChildIo::write_stdin() {
  while (stdin_ && written_ < pending_.size()) {
    const ssize_t n = write_some(stdin_.get(), std::string_view(pending_).substr(written_));
    if (n > 0) {
      written_ += static_cast<std::size_t>(n);
      continue;
    }
    // The pipe is full: the handle stays open, and `written_` marks where the next round resumes.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The child closed its input or the write failed: stop feeding quietly.
    break;
  }
  // Closing tells the child that its input is complete; the bytes are then no longer needed and
  // their memory is released.
  stdin_.reset();
  pending_.clear();
  pending_.shrink_to_fit();
}

void ChildIo::read_stderr() {
  char buffer[8192];
  while (stderr_) {
    const ssize_t n = read_some(stderr_.get(), buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view got(buffer, static_cast<std::size_t>(n));
      stderr_bytes_.append(got);
      // The inner `min` keeps the subtraction from wrapping. With 65000 bytes held, at most 536
      // more are taken.
      if (wake_on_stderr_) fresh_stderr_.append(got.substr(0, kFreshStderrCap - std::min(kFreshStderrCap, fresh_stderr_.size())));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    stderr_.reset();  // end of input or a read error: keep what we have
  }
}

std::string ChildIo::take_fresh_stderr() { return std::exchange(fresh_stderr_, {}); }

ChildIo::Wake ChildIo::read_stdout(std::string& out, Deadline deadline) { return pump(Want::Stdout, deadline, &out); }

// Stdout is not drained during this wait, so a child blocked on a full stdout pipe will not exit
// until someone reads it.
ChildIo::Wake ChildIo::wait_exit(Deadline deadline) { return pump(Want::Exit, deadline, nullptr); }

void ChildIo::finish_streams(Deadline deadline) { (void)pump(Want::Streams, deadline, nullptr); }

ChildIo::Wake ChildIo::pump(Want want, Deadline deadline, std::string* out) {
  if (want == Want::Stdout && !stdout_) return Wake::End;
  for (;;) {
    // Checked before the stop request, so a child that has already ended is reported as exited
    // even when both hold.
    if (want == Want::Exit && child_.try_wait()) return Wake::Exited;
    if (want == Want::Streams && !stdin_ && !stderr_) return Wake::End;
    if (waker_.stop_requested()) return Wake::Stopped;

    pollfd fds[5];
    nfds_t count = 0;
    int stdout_slot = -1, stdin_slot = -1, stderr_slot = -1;
    // Only wakes the poll; the request itself is noticed at the top of the next round.
    if (waker_.fd() >= 0) fds[count++] = pollfd{waker_.fd(), POLLIN, 0};
    if (want == Want::Stdout) {
      stdout_slot = static_cast<int>(count);
      fds[count++] = pollfd{stdout_.get(), POLLIN, 0};
    }
    if (stdin_) {
      stdin_slot = static_cast<int>(count);
      fds[count++] = pollfd{stdin_.get(), POLLOUT, 0};
    }
    if (stderr_) {
      stderr_slot = static_cast<int>(count);
      fds[count++] = pollfd{stderr_.get(), POLLIN, 0};
    }
    Deadline wait_until = deadline;
    if (want == Want::Exit) {
      // Without an exit descriptor nothing wakes the poll when the child ends, so the wait is cut
      // into 10 ms slices and `try_wait` looks again after each.
      if (child_.exit_fd() >= 0) fds[count++] = pollfd{child_.exit_fd(), POLLIN, 0};
      else wait_until = deadline.earlier(Deadline::after(std::chrono::milliseconds(10)));
    }

    const int rc = ::poll(fds, count, wait_until.poll_timeout_ms());
    if (rc < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return Wake::Error;
    }
    // Any event counts, not just the one asked for, so a hang-up or error also reaches the
    // handler, which then closes the stream.
    if (stdin_slot >= 0 && fds[stdin_slot].revents != 0) write_stdin();
    if (stderr_slot >= 0 && fds[stderr_slot].revents != 0) {
      read_stderr();
      // Returns before stdout is read; data waiting there stays in the pipe for the next call.
      if (want == Want::Stdout && !fresh_stderr_.empty() && !deadline.expired()) return Wake::Stderr;
    }
    if (stdout_slot >= 0 && fds[stdout_slot].revents != 0) {
      const std::size_t before = out->size();
      out->resize(before + read_size_);
      const ssize_t n = read_some(stdout_.get(), out->data() + before, read_size_);
      // Shrinks to what arrived, keeping earlier content: 100 bytes held and 30 read leave 130.
      out->resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
      if (n > 0) return Wake::Data;
      // Zero means end of input, since the constructor replaces a `read_size` of 0 with 8192.
      if (n == 0) {
        stdout_.reset();
        return Wake::End;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        error_ = errno;
        return Wake::Error;
      }
    }
    // A last look lets an exit right at the deadline count as an exit, not a timeout. When only a
    // 10 ms slice ran out, the loop goes on.
    if (rc == 0 || deadline.expired()) {
      if (want == Want::Exit && child_.try_wait()) return Wake::Exited;
      if (deadline.expired()) return Wake::Timeout;
    }
  }
}

}  // namespace tolvar::platform
