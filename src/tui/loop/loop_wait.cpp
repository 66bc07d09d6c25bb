/*
 * Holds the waiting side of the UI loop: signals are turned into readable descriptors, and one
 * poll sleeps on them together with the waker. The guards change process-wide signal state on
 * construction and put it back on destruction, so their lifetimes must enclose the loop that
 * relies on them.
 */
#include "tui/loop/loop_wait.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "core/error.hpp"

namespace tolvar::tui {

namespace {

sigset_t close_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

CloseSignals::CloseSignals() {
  const sigset_t set = close_signal_set();
  // Blocking comes before the descriptor is made: an unblocked signal would still take its default
  // action instead of waiting to be read.
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw Error("cannot block the close signals");
  signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals_) {
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    throw Error(std::string("cannot create a signal descriptor: ") + std::strerror(errno));
  }
}

CloseSignals::~CloseSignals() {
  // What arrived unread is dropped: the UI is ending anyway. One that comes
  // later ends the process as it would have without the UI.
  (void)take();
  const sigset_t set = close_signal_set();
  signals_.reset();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Reads until the non-blocking descriptor is empty, so several signals that arrived together count
// as one close.
bool CloseSignals::take() noexcept {
  signalfd_siginfo info{};
  bool any = false;
  while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
  return any;
}

// With sources 0 and 2 ready and `start` 1, it looks at 1, then returns 2. An empty span skips the
// loop, so the modulo never divides by zero.
std::optional<std::size_t> pick_ready(std::span<const bool> ready, std::size_t start) {
  for (std::size_t step = 0; step < ready.size(); ++step) {
    const std::size_t index = (start + step) % ready.size();
    if (ready[index]) return index;
  }
  return std::nullopt;
}

void wait_for_wake(const platform::WakeFd& waker, int close_fd,
                   std::optional<std::chrono::steady_clock::time_point> until) {
  std::array<pollfd, 2> fds{pollfd{waker.fd(), POLLIN, 0}, pollfd{close_fd, POLLIN, 0}};
  int timeout_ms = -1;
  if (until) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero timeouts. A passed
    // deadline gives 0, and one over a minute away is cut to 60000 ms, so callers must check the
    // time again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
    timeout_ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
  }
  ::poll(fds.data(), close_fd >= 0 ? 2 : 1, timeout_ms);
  waker.drain();
}

}  // namespace tolvar::tui

namespace tolvar::tui {

namespace {

std::atomic<int> g_resize_write_fd{-1};

// Runs in signal context, so it does no more than load an atomic and write one byte; the
// non-blocking pipe keeps it from stalling when full.
extern "C" void on_window_change(int) {
  const int fd = g_resize_write_fd.load();
  const char byte = 'w';
  if (fd >= 0) [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
}

}  // namespace

ResizeSignal::ResizeSignal() : pipe_(platform::make_pipe()) {
  platform::set_nonblocking(pipe_.write.get());
  platform::set_nonblocking(pipe_.read.get());
  // Published before the handler is installed, so the first signal already finds the pipe.
  g_resize_write_fd.store(pipe_.write.get());
  struct sigaction action {};
  action.sa_handler = on_window_change;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGWINCH, &action, &previous_) != 0) {
    g_resize_write_fd.store(-1);
    throw Error(std::string("cannot watch the window size: ") + std::strerror(errno));
  }
}

ResizeSignal::~ResizeSignal() {
  ::sigaction(SIGWINCH, &previous_, nullptr);
  // Cleared while the pipe is still open; the member closes it only after this body.
  g_resize_write_fd.store(-1);
}

}  // namespace tolvar::tui
