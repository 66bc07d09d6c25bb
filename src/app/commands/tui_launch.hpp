#pragma once

// `tolvar` with no subcommand on a terminal: the full-screen UI in the
// current directory, from the saved state to the conversation printed to
// the scroll-back after it closes.

namespace tolvar::app::commands {

// Throws "could not resolve project root (cwd unreadable)", or an error
// under "TUI session failed" when the terminal cannot be set up.
void launch_tui();

}  // namespace tolvar::app::commands
