#pragma once

// Owning the terminal while the full-screen UI runs: raw input, the
// alternate screen, bracketed paste, mouse and focus reporting, the window
// title, and giving all of it back on every way out: the normal end, a
// set-up that fails half-way, a hang-up, and a fatal error on any thread.

#include <optional>
#include <string_view>

#include "platform/terminal.hpp"

namespace tolvar::tui {

// The descriptors the session reads keys from and writes the screen to.
struct TerminalIo {
  int in_fd = 0;
  int out_fd = 1;
};

// Whether the terminal has a light background (from COLORFGBG, read when the
// session was set up); the renderer picks its palette by it.
bool light_background() noexcept;

// The restore steps, every one attempted and its failure dropped: leave the
// alternate screen, mouse, focus and paste reporting off, end a
// synchronized update, show the cursor, reset colours. Idempotent, and safe
// in a signal handler.
void restore_sequence(int out_fd) noexcept;

class TerminalSession {
 public:
  // Raw input, alternate screen, paste, mouse and focus reporting on, the
  // window title "Tolvar — <base>". Throws `Error` "failed to set up
  // terminal" with the cause, after giving the terminal back, when `TERM` is
  // unset or "dumb", the input is not a terminal, or the size is unreadable.
  TerminalSession(TerminalIo io, std::optional<std::string_view> backend);
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  // Restores without printing anything, when `restore` was not called.
  ~TerminalSession();

  platform::WindowSize size() const { return size_; }
  TerminalIo io() const { return io_; }

  // Asserts the screen modes again (after the user came back to a terminal
  // another program may have changed); raw mode is not touched.
  void enter_terminal_mode(bool mouse_capture) noexcept;
  void set_mouse_capture(bool on) noexcept;
  // A child sharing the terminal may switch the signal keys back on.
  void keep_signal_keys_off() noexcept;
  // The bell and the clipboard sequence go out between frames.
  void write_raw(std::string_view bytes) noexcept;

  // Gives the terminal back: raw mode off, the restore steps, pending input
  // dropped, then `after_restore` output (the printed transcript) on the
  // normal screen, then the title cleared. Once only.
  void restore(std::string_view after_restore = {}) noexcept;

 private:
  TerminalIo io_;
  std::optional<platform::RawModeGuard> raw_;
  platform::WindowSize size_;
  bool restored_ = false;
};

// Makes a fatal error on any thread (an escaped exception, an abort, a
// crash signal) give the terminal back, end the child process groups, print
// "tolvar: panic — terminal restored." and exit with status 101. Armed by
// the session while it owns the terminal; installing twice is harmless.
void install_fatal_handlers();

}  // namespace tolvar::tui
