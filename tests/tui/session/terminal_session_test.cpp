/*
 * Runs TerminalSession on a real pseudo-terminal and checks both the modes of the terminal and the
 * bytes written to it. The tests cover an ordinary set-up and restore, set-ups that must fail, and
 * processes that die with a session open. The test keeps the slave side open itself, so modes and
 * unread output outlast the session, or the forked child, and can be examined afterwards. Reading
 * the output consumes it, so a later call returns only what was written since.
 */
#include "tui/session/terminal_session.hpp"

#include <gtest/gtest.h>

#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "core/error.hpp"
#include "platform/fd.hpp"
#include "support/scoped_env.hpp"

namespace tolvar::tui {
namespace {

using test_support::ScopedEnv;

// A pseudo-terminal of 100×30 cells in the modes a shell leaves behind.
class Pty {
 public:
  Pty() {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    master_.reset(master);
    slave_.reset(slave);
    ::tcgetattr(slave, &initial_);
  }
  int slave() const { return slave_.get(); }
  termios modes() const {
    termios now{};
    ::tcgetattr(slave_.get(), &now);
    return now;
  }
  const termios& initial() const { return initial_; }
  // Everything written to the terminal so far.
  std::string output() const {
    std::string out;
    // The slave stays open, so a blocking read would wait forever once the output is drained.
    platform::set_nonblocking(master_.get());
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
      // A negative result is the normal end here: it is how a non-blocking read reports that
      // nothing is left.
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  platform::UniqueFd master_;
  platform::UniqueFd slave_;
  termios initial_{};
};

// Compares the four flag words; the control characters and line speeds take no part.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

std::string error_chain(const Error& error) {
  std::string text = error.what();
  for (const std::string& cause : error.causes()) text += " | " + cause;
  return text;
}

TEST(TerminalSession, SetsRawModeAndTheScreenModesThenGivesEverythingBack) {
  Pty pty;
  ScopedEnv term("TERM", "xterm-256color");
  {
    TerminalSession session(TerminalIo{pty.slave(), pty.slave()}, "codex");
    EXPECT_EQ(session.size(), (platform::WindowSize{100, 30}));
    const termios raw = pty.modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    // This also empties the terminal's output, so the comparison at the end starts after the
    // set-up sequences.
    const std::string setup = pty.output();
    EXPECT_EQ(setup,
              "\x1b[?1049h\x1b[?2004h\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?1004h\x1b[?25h"
              "\x1b]0;Tolvar \xE2\x80\x94 codex\x07");

    // A child process switched the signal keys back on.
    termios changed = pty.modes();
    // With ISIG on, Ctrl+C raises a signal instead of arriving as a key, so the session must be
    // able to clear the flag again while it runs.
    changed.c_lflag |= ISIG;
    ::tcsetattr(pty.slave(), TCSANOW, &changed);
    session.keep_signal_keys_off();
    EXPECT_EQ(pty.modes().c_lflag & ISIG, 0u);

    // The session is destroyed after this call and before the output is read. The exact match
    // below allows the mode sequences once, so the destructor must not send them again.
    session.restore("\nTolvar: done\n");
    EXPECT_TRUE(same_modes(pty.modes(), pty.initial()));
  }
  // The pty's line discipline turns "\n" into "\r\n" once the modes are back.
  EXPECT_EQ(pty.output(),
            "\x1b[?1049l\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?1004l\x1b[?2004l\x1b[?2026l\x1b[?25h\x1b[0m"
            "\r\nTolvar: done\r\n\x1b]0;\x07");
}

TEST(TerminalSession, ADumbTerminalIsRefusedBeforeAnythingChanges) {
  Pty pty;
  // The cast gives the null entry the same type as the texts; a bare nullptr would keep the list's
  // element type from being deduced.
  for (const char* value : {"dumb", static_cast<const char*>(nullptr), ""}) {
    ScopedEnv term("TERM", value);
    try {
      TerminalSession session(TerminalIo{pty.slave(), pty.slave()}, std::nullopt);
      FAIL() << "set-up should fail";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), "failed to set up terminal") << error_chain(error);
      // ASSERT and not EXPECT, because the next line indexes the first cause.
      ASSERT_EQ(error.causes().size(), 1u);
      EXPECT_NE(error.causes()[0].find("TERM"), std::string::npos);
    }
    EXPECT_TRUE(same_modes(pty.modes(), pty.initial()));
    EXPECT_EQ(pty.output(), "");
  }
}

TEST(TerminalSession, InputThatIsNotATerminalFailsTheSetUp) {
  ScopedEnv term("TERM", "xterm");
  // TERM is acceptable here, so the failure must come from the descriptors: a pipe has no terminal
  // modes.
  const platform::Pipe pipe = platform::make_pipe();
  try {
    TerminalSession session(TerminalIo{pipe.read.get(), pipe.write.get()}, std::nullopt);
    FAIL() << "set-up should fail";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "failed to set up terminal");
    EXPECT_EQ(error.causes().size(), 1u) << error_chain(error);
  }
}

// The fatal paths end the process, so each runs in a child forked from the
// test (the "fast" style: it shares this process's pseudo-terminal); the
// terminal it leaves behind is checked from here.
class FatalError : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

void throw_boom() { throw std::runtime_error("boom"); }
// An exception that reaches this noexcept boundary calls std::terminate. Without the boundary it
// would unwind through set_up_then, and the session's destructor would run instead of the fatal
// path.
void call_without_exceptions(void (*body)()) noexcept { body(); }

// `die` must end the process while the session is still alive. The destructor then gets no turn,
// so a terminal found restored afterwards was restored by the fatal path.
void set_up_then(int fd, void (*die)()) {
  install_fatal_handlers();
  TerminalSession session(TerminalIo{fd, fd}, std::nullopt);
  die();
}

TEST_F(FatalError, AnExceptionEscapingTheUiThreadRestoresTheTerminalAndExits101) {
  Pty pty;
  ScopedEnv term("TERM", "xterm");
  // The pattern is matched against the child's stderr, while the escape sequences go to the
  // pseudo-terminal and are checked separately below.
  EXPECT_EXIT(set_up_then(pty.slave(), [] { call_without_exceptions(throw_boom); }),
              ::testing::ExitedWithCode(101), "tolvar: panic \xE2\x80\x94 terminal restored\\.[^$]*fatal error: boom");
  EXPECT_TRUE(same_modes(pty.modes(), pty.initial()));
  const std::string out = pty.output();
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
  // Needed before the order check: npos is the largest value, so a missing leave sequence would
  // otherwise pass as coming last.
  EXPECT_NE(out.rfind("\x1b[?1049l"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b[?1049l"), out.find("\x1b[?1049h"));
}

TEST_F(FatalError, AnAbortOnAWorkerThreadRestoresTheTerminalAndExits101) {
  Pty pty;
  ScopedEnv term("TERM", "xterm");
  // The abort is raised on a thread other than the one that made the session, so restoring must
  // not depend on the thread it runs on.
  EXPECT_EXIT(set_up_then(pty.slave(), [] { std::thread([] { std::abort(); }).join(); }),
              ::testing::ExitedWithCode(101), "tolvar: panic \xE2\x80\x94 terminal restored\\.");
  EXPECT_TRUE(same_modes(pty.modes(), pty.initial()));
  // Set-up shows the cursor too, so it is the style reset right after it that marks the restore.
  EXPECT_NE(pty.output().find("\x1b[?25h\x1b[0m"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::tui
