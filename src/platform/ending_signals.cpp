#include "platform/ending_signals.hpp"

#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/child_groups.hpp"
#include "platform/interrupt_cleanup.hpp"

namespace tolvar::platform {

namespace {

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// How long an ending that unwinds may take before the program is ended at
// once: enough for a large session's import, short of what a service
// manager waits before its own kill.
constexpr std::chrono::seconds kUnwindBound{60};

std::atomic<int> g_unwinders{0};
// The first signal of an ending that unwinds; 0 until one came.
std::atomic<int> g_signal{0};
// Whether a registered file (a run's lock) was there when it came: the
// note is then due at the end.
std::atomic<bool> g_note_due{false};
// The pipe the handler wakes the watcher through; -1 without a watcher.
std::atomic<int> g_wake_write{-1};
int g_wake_read = -1;
// The process that installed the handlers. A child forked from it keeps
// them (and the pipe) until it execs; a signal there must end that child
// alone, never wake this process's watcher or kill its groups.
std::atomic<pid_t> g_owner{0};

// The live `UnwindOnEnding`s as a way out waits on them; `closed` once it
// has, so none is made after (the handler reads `g_unwinders` only).
struct Unwinders {
  std::mutex lock;
  std::condition_variable changed;
  int live = 0;
  bool closed = false;
};

Unwinders& unwinders() {
  static Unwinders* const all = new Unwinders;  // outlives every thread that may still hold one
  return *all;
}

std::stop_source& ending_source() {
  static std::stop_source source;
  return source;
}

// The signal's default action, now. Async-signal-safe.
[[noreturn]] void end_by_default(int signal_number) noexcept {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

// Ends the program by `signal_number` now: the child groups killed, the
// registered files removed (the note said when there were any), then the
// signal's default action. Async-signal-safe.
[[noreturn]] void end_at_once(int signal_number, bool note_due) noexcept {
  end_child_groups();
  if (note_due && !interrupt_files_registered()) write_interrupt_note();
  run_interrupt_cleanup();
  end_by_default(signal_number);
}

extern "C" void on_ending_signal(int signal_number) {
  if (::getpid() != g_owner.load()) end_by_default(signal_number);
  const int saved_errno = errno;
  const int wake = g_wake_write.load();
  int none = 0;
  if (wake >= 0 && g_unwinders.load() > 0 && g_signal.compare_exchange_strong(none, signal_number)) {
    g_note_due.store(interrupt_files_registered());
    const char byte = 1;
    (void)!::write(wake, &byte, 1);
    errno = saved_errno;
    return;
  }
  // Nothing to unwind, or a second signal while unwinding.
  end_at_once(signal_number, g_signal.load() != 0 && g_note_due.load());
}

// Waits for the handler's byte, then stops the program's work: its child
// groups killed, the ending stop requested; and ends it at once if its
// normal ending has not come within the bound.
void watch_for_ending() {
  char byte = 0;
  while (::read(g_wake_read, &byte, 1) < 0 && errno == EINTR) {
  }
  end_child_groups();
  ending_source().request_stop();
  std::this_thread::sleep_for(kUnwindBound);
  // Unblocked here only, so the signal's default action takes this thread.
  end_at_once(g_signal.load(), g_note_due.load());
}

void start_watcher() noexcept {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Only the writing end is non-blocking: a full pipe never holds a handler.
  ::fcntl(pipe_fds[0], F_SETFL, 0);
  g_wake_read = pipe_fds[0];
  // The watcher takes no signal itself: it is started with all blocked.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread(watch_for_ending).detach();
    g_wake_write.store(pipe_fds[1]);
  } catch (...) {
    // Without a watcher every signal ends the program at once.
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    g_wake_read = -1;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void install_handlers() noexcept {
  g_owner.store(::getpid());
  start_watcher();
  for (int signal_number : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    // A handler of the program's own (or an inherited "ignore") stays.
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
    struct sigaction ours {};
    ours.sa_handler = on_ending_signal;
    sigemptyset(&ours.sa_mask);
    for (int other : kEndingSignals) sigaddset(&ours.sa_mask, other);
    ours.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &ours, nullptr);
  }
}

}  // namespace

void install_ending_handlers() noexcept {
  static std::once_flag installed;
  try {
    std::call_once(installed, install_handlers);
  } catch (...) {
    // call_once only throws when the system cannot run it.
  }
}

UnwindOnEnding::UnwindOnEnding() noexcept {
  install_ending_handlers();
  Unwinders& all = unwinders();
  std::unique_lock guard(all.lock);
  // The way out has begun: what this would start is left unstarted.
  all.changed.wait(guard, [&] { return !all.closed; });
  ++all.live;
  g_unwinders.fetch_add(1);
}

UnwindOnEnding::~UnwindOnEnding() {
  Unwinders& all = unwinders();
  std::lock_guard guard(all.lock);
  --all.live;
  g_unwinders.fetch_sub(1);
  all.changed.notify_all();
}

bool finish_unwinding_work() noexcept {
  Unwinders& all = unwinders();
  std::unique_lock guard(all.lock);
  const bool finished = all.changed.wait_for(guard, kUnwindBound, [&] { return all.live == 0; });
  all.closed = true;
  return finished;
}

std::stop_token ending_stop() noexcept { return ending_source().get_token(); }

int ending_signal() noexcept { return g_signal.load(); }

void leave_if_ending() noexcept {
  const int signal_number = g_signal.load();
  if (signal_number == 0) return;
  (void)std::fflush(nullptr);
  end_at_once(signal_number, g_note_due.load());
}

}  // namespace tolvar::platform
