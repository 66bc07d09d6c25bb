#include "platform/collected_run.hpp"

#include <cerrno>
#include <cstring>

#include <poll.h>

#include "platform/capped_buffer.hpp"
#include "platform/fd.hpp"
#include "platform/stop_waker.hpp"

namespace tolvar::platform {
namespace {

// One piped stream: its descriptor until end of input, and the kept bytes.
struct Stream {
  UniqueFd fd;
  CappedBuffer kept;
  bool closed = false;

  Stream(UniqueFd pipe, std::size_t cap, CappedBuffer::Keep keep) : fd(std::move(pipe)), kept(cap, keep) {
    if (fd) set_nonblocking(fd.get());
    else closed = true;
  }

  // Reads what is ready; a read error ends the stream with what it holds.
  void drain() {
    char buffer[8192];
    while (fd) {
      const ssize_t n = read_some(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        kept.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.reset();
      closed = true;
    }
  }
};

enum class Watch { ExitAndStreams, Streams };

// Waits until something is ready (or `until`, or a stop on `stop_fd` when
// there is one), and reads what is. Returns false when poll itself failed.
bool pump(Stream& out, Stream& err, const Child& child, Watch watch, Deadline until, int stop_fd = -1) {
  pollfd fds[4];
  nfds_t count = 0;
  int out_slot = -1, err_slot = -1;
  if (out.fd) {
    out_slot = static_cast<int>(count);
    fds[count++] = pollfd{out.fd.get(), POLLIN, 0};
  }
  if (err.fd) {
    err_slot = static_cast<int>(count);
    fds[count++] = pollfd{err.fd.get(), POLLIN, 0};
  }
  if (watch == Watch::ExitAndStreams) {
    if (child.exit_fd() >= 0) fds[count++] = pollfd{child.exit_fd(), POLLIN, 0};
    else until = until.earlier(Deadline::after(std::chrono::milliseconds(10)));  // no pidfd: look again soon
  }
  if (stop_fd >= 0) fds[count++] = pollfd{stop_fd, POLLIN, 0};
  const int rc = ::poll(fds, count, until.poll_timeout_ms());
  if (rc < 0) return errno == EINTR;
  if (out_slot >= 0 && fds[out_slot].revents != 0) out.drain();
  if (err_slot >= 0 && fds[err_slot].revents != 0) err.drain();
  return true;
}

void drain_until(Stream& out, Stream& err, const Child& child, Deadline until) {
  while ((out.fd || err.fd) && !until.expired())
    if (!pump(out, err, child, Watch::Streams, until)) break;
  out.drain();
  err.drain();
}

}  // namespace

CollectedRun run_collected(SpawnOptions options, Deadline exit_deadline, const CollectLimits& limits,
                           std::stop_token stop) {
  const StopWaker waker(std::move(stop));
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Pipe;
  options.stderr_mode = Stdio::Pipe;
  Child child = Child::spawn(options);
  const auto keep = limits.keep_tail ? CappedBuffer::Keep::Tail : CappedBuffer::Keep::Head;
  Stream out(std::move(child.stdout_pipe()), limits.keep_bytes, keep);
  Stream err(std::move(child.stderr_pipe()), limits.keep_bytes, keep);

  CollectedRun run;
  for (;;) {
    if (const auto code = child.try_wait()) {
      run.end = CollectedRun::End::Exited;
      run.exit_code = *code;
      break;
    }
    const bool stopped = waker.stop_requested();
    if (stopped || exit_deadline.expired()) {
      run.end = stopped ? CollectedRun::End::Stopped : CollectedRun::End::TimedOut;
      if (stopped) run.wait_error = "stopped before it ended";
      child.kill_tree();
      (void)child.wait_until(Deadline::after(limits.reap_grace));
      break;
    }
    if (!pump(out, err, child, Watch::ExitAndStreams, exit_deadline, waker.fd())) {
      run.end = CollectedRun::End::WaitFailed;
      run.wait_error = std::strerror(errno);
      child.kill_tree();
      break;
    }
  }
  drain_until(out, err, child, Deadline::after(limits.drain_grace));
  run.out = out.kept.bytes();
  run.err = err.kept.bytes();
  run.out_closed = out.closed;
  run.err_closed = err.closed;
  return run;  // dropping the child ends whatever is left of its group
}

}  // namespace tolvar::platform
