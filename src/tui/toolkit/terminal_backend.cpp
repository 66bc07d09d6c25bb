#include "tui/toolkit/terminal_backend.hpp"

#include <cerrno>
#include <cstring>

#include <poll.h>

#include "core/error.hpp"
#include "platform/fd.hpp"
#include "platform/terminal.hpp"

namespace tolvar::tui::toolkit {

namespace {

// How long a terminal may refuse output (a descriptor in non-blocking mode
// whose reader stopped) before the frame counts as failed.
constexpr int kStallMillis = 5000;

}  // namespace

TerminalBackend::TerminalBackend(int fd, Size initial_size) : fd_(fd), size_(initial_size) {}

Size TerminalBackend::size() {
  if (const auto reported = platform::window_size(fd_)) size_ = Size{reported->columns, reported->rows};
  return size_;
}

void TerminalBackend::clear_screen() { encoder_.clear_screen(pending_); }

void TerminalBackend::draw(std::span<const CellUpdate> updates) { encoder_.draw(pending_, updates); }

void TerminalBackend::set_cursor(std::optional<Position> at) { encoder_.cursor(pending_, at); }

void TerminalBackend::begin_synchronized_update() { pending_ += kBeginSynchronizedUpdate; }

void TerminalBackend::end_synchronized_update() { pending_ += kEndSynchronizedUpdate; }

void TerminalBackend::write_raw(std::string_view bytes) {
  pending_ += bytes;
  encoder_.forget();
}

void TerminalBackend::flush() {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t n = platform::write_some(fd_, rest);
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int error = n < 0 ? errno : EIO;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      pollfd watch{fd_, POLLOUT, 0};
      if (::poll(&watch, 1, kStallMillis) > 0) continue;
    }
    // What reached the terminal is unknown: the next frame must not rely on it.
    pending_.clear();
    encoder_.forget();
    throw Error("cannot write to the terminal", {error == EAGAIN || error == EWOULDBLOCK
                                                     ? std::string("the terminal took no output for 5 s")
                                                     : std::string(std::strerror(error))});
  }
  pending_.clear();
}

}  // namespace tolvar::tui::toolkit
