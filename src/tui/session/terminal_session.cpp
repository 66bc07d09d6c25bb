/*
 * Puts the terminal into raw mode and the alternate screen, and gives it back on three paths: a
 * normal restore, a failed setup, and a fatal signal or terminate. The handlers know the terminal
 * only through a global record, which the constructor fills and arms and the other two paths
 * disarm. They are installed separately from the session and leave the terminal alone while
 * nothing is armed.
 */
#include "tui/session/terminal_session.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include <unistd.h>

#include "core/env.hpp"
#include "core/error.hpp"
#include "platform/child_groups.hpp"
#include "platform/fd.hpp"
#include "tui/services/env_reader.hpp"
#include "tui/services/palette_choice.hpp"
#include "tui/services/terminal_env.hpp"

namespace tolvar::tui {

namespace {

constexpr std::string_view kEnterAltScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAltScreen = "\x1b[?1049l";
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
constexpr std::string_view kFocusOn = "\x1b[?1004h";
constexpr std::string_view kFocusOff = "\x1b[?1004l";
// Clicks, drags and wheel in the SGR encoding; not every motion (1003),
// which would wake the UI for each pixel the pointer crosses.
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
// Closes a synchronized update that an interrupted frame may have left open.
constexpr std::string_view kEndSyncUpdate = "\x1b[?2026l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kResetColours = "\x1b[0m";
constexpr std::string_view kClearTitle = "\x1b]0;\x07";
constexpr std::string_view kPanicNote = "\n\ntolvar: panic \xE2\x80\x94 terminal restored.\n\n";

// What a fatal-error handler needs to give the terminal back. Written before
// `armed` is set and only read after it was seen set, so a handler on any
// thread reads a complete record without locking.
struct FatalRestore {
  std::atomic<bool> armed{false};
  int in_fd = 0;
  int out_fd = 1;
  termios saved{};
};
// Global because a signal handler receives no context. There is room for one session: constructing
// another overwrites the record.
FatalRestore g_fatal;

// Every byte or the first failure; async-signal-safe.
bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = platform::write_some(fd, bytes);
    // A write may take only part of the bytes, and the loop goes on with the rest. Zero counts as
    // a failure, so it cannot spin.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Error setup_failure(std::string cause) { return Error("failed to set up terminal", {std::move(cause)}); }

bool terminal_understands_sequences() {
  const std::optional<std::string> term = env::get("TERM");
  return term && !term->empty() && *term != "dumb";
}

// Gives the terminal back from a handler: async-signal-safe only.
void restore_after_fatal() noexcept {
  // The exchange lets one caller restore the terminal; a second failing thread sees false and
  // skips the block.
  if (g_fatal.armed.exchange(false, std::memory_order_acq_rel)) {
    (void)::tcsetattr(g_fatal.in_fd, TCSANOW, &g_fatal.saved);
    restore_sequence(g_fatal.out_fd);
    (void)write_all(STDERR_FILENO, kPanicNote);
  }
  // Outside the condition, so child groups are ended even when no session is armed.
  platform::end_child_groups();
}

// Leaves through _exit, which runs no exit handlers or static destructors; those could need a lock
// or heap state that the interrupted code holds.
extern "C" void on_fatal_signal(int) {
  restore_after_fatal();
  ::_exit(101);
}

[[noreturn]] void on_terminate() noexcept {
  // Restoring first puts the note below on the normal screen, not on the alternate one that is
  // about to vanish.
  restore_after_fatal();
  std::string note = "tolvar: fatal error";
  try {
    // Rethrowing is the way to reach the message. Without a current exception, or with one not
    // derived from std::exception, the note stays general.
    if (const std::exception_ptr current = std::current_exception()) std::rethrow_exception(current);
  } catch (const std::exception& error) {
    note += ": ";
    note += error.what();
  } catch (...) {
  }
  note += "\n";
  (void)write_all(STDERR_FILENO, note);
  ::_exit(101);
}

}  // namespace

// Each step is written on its own, so a failed write does not stop the later ones. Fatal handlers
// call this too, so it must stay async-signal-safe.
void restore_sequence(int out_fd) noexcept {
  for (const std::string_view step :
       {kLeaveAltScreen, kMouseOff, kFocusOff, kPasteOff, kEndSyncUpdate, kShowCursor, kResetColours}) {
    (void)write_all(out_fd, step);
  }
}

void install_fatal_handlers() {
  std::set_terminate(on_terminate);
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // Puts the default action back as the handler starts, so the same fault inside the handler
    // ends the process instead of recursing.
    action.sa_flags = SA_RESETHAND;
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

TerminalSession::TerminalSession(TerminalIo io, std::optional<std::string_view> backend) : io_(io) {
  if (!terminal_understands_sequences()) {
    throw setup_failure("TERM is unset or \"dumb\": the terminal does not understand control sequences");
  }
  try {
    // Nothing has been written or armed yet, so a failure here leaves nothing to undo.
    raw_.emplace(io.in_fd);
  } catch (const Error& error) {
    throw setup_failure(error.what());
  }
  g_fatal.in_fd = io.in_fd;
  g_fatal.out_fd = io.out_fd;
  g_fatal.saved = raw_->saved();
  // Armed after the record is complete and before the first sequence is written, so a crash in the
  // middle of setup is undone as well. The release order pairs with the exchange in
  // restore_after_fatal.
  g_fatal.armed.store(true, std::memory_order_release);

  // The overload that takes a reader probes the environment; the one without arguments returns the
  // choice recorded here.
  record_palette_choice(tui::light_background(process_env()), no_color_requested());

  std::optional<std::string> first_failure;
  for (const std::string_view step : {kEnterAltScreen, kPasteOn, kMouseOn, kFocusOn, kShowCursor}) {
    if (!write_all(io.out_fd, step) && !first_failure) first_failure = "could not write to the terminal";
  }
  try {
    // Thrown inside the try so that a failed write and an unreadable size share the cleanup below.
    if (first_failure) throw Error(*first_failure);
    const std::optional<platform::WindowSize> size = platform::window_size(io.out_fd);
    if (!size) throw Error("could not read the terminal size");
    size_ = *size;
  } catch (const Error& error) {
    // Undone by hand, because the destructor does not run when the constructor throws.
    g_fatal.armed.store(false, std::memory_order_release);
    raw_->restore();
    restore_sequence(io.out_fd);
    raw_.reset();
    throw setup_failure(error.what());
  }
  keep_signal_keys_off();
  const std::string title = "\x1b]0;Tolvar \xE2\x80\x94 " + std::string(backend.value_or("offline")) + "\x07";
  (void)write_all(io.out_fd, title);
}

TerminalSession::~TerminalSession() { restore(); }

// Writes sequences only; raw mode is left as it is.
void TerminalSession::enter_terminal_mode(bool mouse_capture) noexcept {
  (void)write_all(io_.out_fd, kEnterAltScreen);
  (void)write_all(io_.out_fd, kPasteOn);
  (void)write_all(io_.out_fd, mouse_capture ? kMouseOn : kMouseOff);
  (void)write_all(io_.out_fd, kFocusOn);
  (void)write_all(io_.out_fd, kShowCursor);
}

void TerminalSession::set_mouse_capture(bool on) noexcept { (void)write_all(io_.out_fd, on ? kMouseOn : kMouseOff); }

void TerminalSession::keep_signal_keys_off() noexcept { platform::disable_signal_keys(io_.in_fd); }

bool TerminalSession::write_raw(std::string_view bytes) noexcept { return write_all(io_.out_fd, bytes); }

void TerminalSession::write_restore_sequence() noexcept { restore_sequence(io_.out_fd); }

void TerminalSession::restore(std::string_view after_restore) noexcept {
  // The destructor calls this again after an explicit restore. The second call ends here, and its
  // `after_restore` text is not written.
  if (restored_) return;
  restored_ = true;
  // Disarmed first, so that a fault from here on does not restore the terminal a second time.
  g_fatal.armed.store(false, std::memory_order_release);
  if (raw_) raw_->restore();
  restore_sequence(io_.out_fd);
  // Drops keys and mouse reports still queued, which the shell would otherwise read as typed
  // input. This follows the sequence that turns the reports off.
  platform::discard_pending_input(io_.in_fd);
  (void)write_all(io_.out_fd, after_restore);
  (void)write_all(io_.out_fd, kClearTitle);
  raw_.reset();
}

}  // namespace tolvar::tui
