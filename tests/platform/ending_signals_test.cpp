// How SIGINT, SIGTERM and SIGHUP end the program: at once with nothing to
// unwind; while an UnwindOnEnding lives, as a stop (the child groups killed,
// the ending stop requested, the program running on) that leaves by the
// signal at the end; a second signal ends it at once. Each case runs in a
// forked child, since each ends its process (and installs the handlers).

#include "platform/ending_signals.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/interrupt_cleanup.hpp"
#include "platform/process.hpp"
#include "platform/stop_waker.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNote = "stopped by a signal\n";

// A child group of the program that runs until it is killed.
Child sleeper() {
  SpawnOptions options;
  options.program = "sleep";
  options.args = {"600"};
  options.stdout_mode = Stdio::Null;
  options.stderr_mode = Stdio::Null;
  return Child::spawn(options);
}

// Waits, without a time bound of its own, until the ending stop is requested.
void wait_for_ending_stop() {
  StopWaker waker(ending_stop());
  pollfd ready{waker.fd(), POLLIN, 0};
  while (!waker.stop_requested()) (void)::poll(&ready, 1, -1);
}

// Whether `child` has ended (it is reaped here).
bool ended(Child& child) { return child.wait() != 0; }

// How a forked child that ran `body` ended, and what it wrote on stderr.
struct Ending {
  int wait_status = 0;
  std::string err;
  bool killed_by(int signal_number) const { return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number; }
};
template <typename Body>
Ending run_in_child(Body body) {
  Ending ending;
  int err[2];
  if (::pipe(err) != 0) return ending;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(err[0]);
    ::dup2(err[1], STDERR_FILENO);
    body();
    std::_Exit(3);
  }
  ::close(err[1]);
  char buffer[256];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) ending.err.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  if (pid > 0) ::waitpid(pid, &ending.wait_status, 0);
  return ending;
}

class EndingSignals : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  fs::path lock() const { return dir_.path() / "run.lock"; }
  void register_lock() const {
    std::ofstream(lock()) << "pid=1\n";
    set_interrupt_note(kNote);
    remove_on_interrupt(lock());
  }
};

TEST_F(EndingSignals, WithNothingToUnwindASignalEndsTheProgramAtOnce) {
  const Ending ending = run_in_child([&] {
    register_lock();
    Child child = sleeper();
    ::raise(SIGTERM);
    std::fputs("ran on\n", stderr);
  });
  EXPECT_TRUE(ending.killed_by(SIGTERM)) << ending.wait_status;
  EXPECT_EQ(ending.err, kNote);
  EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(EndingSignals, WhileWorkMustUnwindTheSignalStopsItAndLeavesByTheSignalAtTheEnd) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const fs::path done = dir_.path() / ("unwound-" + std::to_string(signal_number));
    const Ending ending = run_in_child([&] {
      register_lock();
      Child child = sleeper();
      {
        UnwindOnEnding unwind;
        ::raise(signal_number);
        // The program runs on: its child is killed and the stop requested.
        wait_for_ending_stop();
        if (!ended(child) || ending_signal() != signal_number) std::_Exit(1);
        // Its own ending: the lock released as a run releases it.
        forget_on_interrupt(lock());
        fs::remove(lock());
      }
      std::ofstream(done) << "yes\n";
      leave_if_ending();
      std::_Exit(2);  // never reached
    });
    EXPECT_TRUE(ending.killed_by(signal_number)) << ending.wait_status;
    EXPECT_EQ(ending.err, kNote);
    EXPECT_TRUE(fs::exists(done)) << "the work did not run on to its end";
    EXPECT_FALSE(fs::exists(lock()));
  }
}

TEST_F(EndingSignals, ASecondSignalWhileUnwindingEndsTheProgramAtOnce) {
  const Ending ending = run_in_child([&] {
    register_lock();
    UnwindOnEnding unwind;
    ::raise(SIGINT);
    wait_for_ending_stop();
    ::raise(SIGTERM);
    std::fputs("ran on\n", stderr);
  });
  EXPECT_TRUE(ending.killed_by(SIGTERM)) << ending.wait_status;
  EXPECT_EQ(ending.err, kNote);
  EXPECT_FALSE(fs::exists(lock())) << "the lock outlived the second signal";
}

// A child forked from the program keeps its handlers until it execs: a
// signal there ends that child by the signal, as with no handler, and is
// not taken for the program's own ending.
TEST_F(EndingSignals, AForkedChildThatTakesASignalEndsAloneByIt) {
  const Ending ending = run_in_child([] {
    UnwindOnEnding unwind;
    const pid_t forked = ::fork();
    if (forked == 0) {
      ::raise(SIGTERM);
      std::_Exit(0);
    }
    int wait_status = 0;
    if (forked < 0 || ::waitpid(forked, &wait_status, 0) != forked) std::_Exit(1);
    if (!WIFSIGNALED(wait_status) || WTERMSIG(wait_status) != SIGTERM) std::_Exit(4);
    std::_Exit(ending_signal() == 0 ? 0 : 5);
  });
  EXPECT_TRUE(WIFEXITED(ending.wait_status)) << ending.wait_status;
  EXPECT_EQ(WEXITSTATUS(ending.wait_status), 0) << "4: the forked child ran on past the signal";
}

// Whether the thread `tid` of this process is asleep (blocked in a wait).
bool asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end_of_name = text.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < text.size() && text[end_of_name + 2] == 'S';
}

// A way out that must leave while work may still run waits for every
// UnwindOnEnding (a session being opened or ended) to be gone first: the
// work here ends only once the way out is blocked waiting for it.
TEST_F(EndingSignals, TheWayOutWaitsUntilNoWorkThatUnwindsLives) {
  const Ending ending = run_in_child([] {
    std::atomic<bool> released{false};
    std::atomic<bool> returned{false};
    std::atomic<pid_t> way_out_tid{0};
    auto unwind = std::make_unique<UnwindOnEnding>();
    std::thread way_out([&] {
      way_out_tid.store(::gettid());
      const bool finished = finish_unwinding_work();
      if (!finished || !released.load()) std::_Exit(4);
      returned.store(true);
    });
    while (way_out_tid.load() == 0 || !asleep(way_out_tid.load())) std::this_thread::yield();
    released.store(true);
    unwind.reset();
    way_out.join();
    std::_Exit(returned.load() ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(ending.wait_status)) << ending.wait_status;
  EXPECT_EQ(WEXITSTATUS(ending.wait_status), 0) << "4: the way out did not wait for the live work";
}

TEST_F(EndingSignals, WithoutASignalLeavingReturns) {
  const Ending ending = run_in_child([] {
    UnwindOnEnding unwind;
    leave_if_ending();
    std::_Exit(ending_signal() == 0 && !ending_stop().stop_requested() ? 0 : 1);
  });
  EXPECT_TRUE(WIFEXITED(ending.wait_status) && WEXITSTATUS(ending.wait_status) == 0) << ending.wait_status;
}

}  // namespace
}  // namespace tolvar::platform
