#pragma once

// `tolvar` with no subcommand on a terminal: the full-screen UI in the
// current directory, from the saved state to the conversation printed to
// the scroll-back after it closes.

#include <string>

namespace tolvar::app::commands {

// Throws "could not resolve project root (cwd unreadable)", or an error
// under "TUI session failed" when the terminal cannot be set up.
void launch_tui();

// The UI's way out when a background task would not end, even with the
// program's child groups killed: returning would run the static destructors
// under it. Kills every child group, removes what an interrupt removes (a
// run's lock; its note only when `told_of_stop` is false), writes
// `last_words` to standard error, flushes every stream and ends the process
// with `status`, running no destructor. Call it with the terminal restored.
[[noreturn]] void leave_with_work_still_running(int status, const std::string& last_words, bool told_of_stop);

}  // namespace tolvar::app::commands
