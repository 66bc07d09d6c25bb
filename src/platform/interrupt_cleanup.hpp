#pragma once

// What the program leaves tidy when SIGINT, SIGTERM or SIGHUP ends it: files
// to remove (a run's lock, so the workspace is free at once) and one line to
// say so. Everything is prepared when it is registered, so the signal
// handler only calls unlink(2) and write(2).

#include <filesystem>
#include <string_view>

namespace tolvar::platform {

// Removes `path` if a signal ends the program before `forget_on_interrupt`;
// with `shared_fd`, a descriptor open on a stand-in floors share
// (shared_mark.hpp), only while no other holds its mark. A path longer than
// the room kept for it is not registered. Installs the ending handlers (see
// ending_signals.hpp).
void remove_on_interrupt(const std::filesystem::path& path, int shared_fd = -1) noexcept;
void forget_on_interrupt(const std::filesystem::path& path) noexcept;

// The line written to standard error when a signal ends the program while
// a file is registered (cut to the room kept for it).
void set_interrupt_note(std::string_view line) noexcept;

// Removes the registered files and writes the note. Async-signal-safe.
void run_interrupt_cleanup() noexcept;

// Whether a file is registered now. Async-signal-safe.
bool interrupt_files_registered() noexcept;

// Writes the note (when one is set). Async-signal-safe.
void write_interrupt_note() noexcept;

}  // namespace tolvar::platform
