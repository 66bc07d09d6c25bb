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

// The restore steps, every one attempted and its failure dropped: leave the
// alternate screen, mouse, focus and paste reporting off, end a
// synchronized update, show the cursor, reset colours. Idempotent, and safe
// in a signal handler.
void restore_sequence(int out_fd) noexcept;

// The writes the UI loop makes to the terminal outside of frames.
class TerminalControl {
 public:
  virtual ~TerminalControl() = default;

  // Asserts the screen modes again (after the user came back to a terminal
  // another program may have changed); raw mode is not touched.
  virtual void enter_terminal_mode(bool mouse_capture) noexcept = 0;
  virtual void set_mouse_capture(bool on) noexcept = 0;
  // A child sharing the terminal may switch the signal keys back on.
  virtual void keep_signal_keys_off() noexcept = 0;
  // The bell, the terminal queries and the clipboard sequence; false when
  // the bytes could not be written.
  virtual bool write_raw(std::string_view bytes) noexcept = 0;
  // The restore steps of `restore_sequence`, on the session's output.
  virtual void write_restore_sequence() noexcept = 0;
};

class TerminalSession final : public TerminalControl {
 public:
  // Raw input, alternate screen, paste, mouse and focus reporting on, the
  // window title "Tolvar — <base>". Throws `Error` "failed to set up
  // terminal" with the cause, after giving the terminal back, when `TERM` is
  // unset or "dumb", the input is not a terminal, or the size is unreadable.
  TerminalSession(TerminalIo io, std::optional<std::string_view> backend);
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  // Restores without printing anything, when `restore` was not called.
  ~TerminalSession() override;

  platform::WindowSize size() const { return size_; }
  TerminalIo io() const { return io_; }

  void enter_terminal_mode(bool mouse_capture) noexcept override;
  void set_mouse_capture(bool on) noexcept override;
  void keep_signal_keys_off() noexcept override;
  bool write_raw(std::string_view bytes) noexcept override;
  void write_restore_sequence() noexcept override;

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
