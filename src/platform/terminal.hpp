#pragma once

// The POSIX side of owning a terminal: the line discipline's modes (raw
// input for a full-screen program), the window size, and the input the
// terminal holds. Everything takes the descriptor it acts on, so tests can
// drive a pseudo-terminal.

#include <cstdint>
#include <optional>

#include <termios.h>

namespace tolvar::platform {

struct WindowSize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
  bool operator==(const WindowSize&) const = default;
};

// The window size of the terminal open on `fd`; none when `fd` is not a
// terminal or the terminal reports no size (both dimensions 0).
std::optional<WindowSize> window_size(int fd) noexcept;

// Raw input on a terminal for as long as it lives: no line editing, no
// echo, no signal keys (Ctrl+C and Ctrl+Z arrive as bytes), no flow
// control, carriage returns kept as typed. Dropping it discards the input
// typed meanwhile and writes the modes the user had back.
class RawModeGuard {
 public:
  // Throws `Error` when `fd` is not a terminal or its modes cannot be set;
  // the terminal is then unchanged.
  explicit RawModeGuard(int fd);
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;
  ~RawModeGuard();

  // Puts the saved modes back now (idempotent); the destructor then only
  // discards input once more.
  void restore() noexcept;
  int fd() const noexcept { return fd_; }
  const termios& saved() const noexcept { return saved_; }

 private:
  int fd_;
  termios saved_{};
  bool restored_ = false;
};

// Switches the signal keys off again when something (a child process
// sharing the terminal) switched them back on. Failures are dropped.
void disable_signal_keys(int fd) noexcept;

// Drops the input the terminal holds unread (typed keys, late replies to
// queries). Failures are dropped.
void discard_pending_input(int fd) noexcept;

}  // namespace tolvar::platform
