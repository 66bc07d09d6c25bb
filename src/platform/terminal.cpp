/*
 * Reads a terminal's window size, switches its input to raw and back, and drops unread input. The
 * guard saves the modes at construction and restores them once, either on request or in its
 * destructor.
 */
#include "platform/terminal.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/error.hpp"

namespace tolvar::platform {

namespace {

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::optional<WindowSize> window_size(int fd) noexcept {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
  // A pseudo-terminal whose master never set a size reports 0×0.
  if (size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return WindowSize{.columns = size.ws_col, .rows = size.ws_row};
}

RawModeGuard::RawModeGuard(int fd) : fd_(fd) {
  if (::tcgetattr(fd, &saved_) != 0) throw Error(errno_text());
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  // A read waits for at least one byte, with no timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    // Taken before the modes are put back, as that call may overwrite errno.
    const std::string cause = errno_text();
    (void)::tcsetattr(fd, TCSANOW, &saved_);
    throw Error(cause);
  }
}

void RawModeGuard::restore() noexcept {
  if (restored_) return;
  restored_ = true;
  // Discarded before the saved modes return, so keys typed for the program are not left for the
  // terminal's next reader.
  discard_pending_input(fd_);
  (void)::tcsetattr(fd_, TCSANOW, &saved_);
}

RawModeGuard::~RawModeGuard() {
  restore();
  discard_pending_input(fd_);
}

void disable_signal_keys(int fd) noexcept {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0 || (modes.c_lflag & ISIG) == 0) return;
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  (void)::tcsetattr(fd, TCSANOW, &modes);
}

void discard_pending_input(int fd) noexcept { (void)::tcflush(fd, TCIFLUSH); }

}  // namespace tolvar::platform
