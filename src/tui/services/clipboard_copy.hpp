#pragma once

// Putting a selection on the desktop's clipboard through the display's own
// tool (wl-copy under Wayland, xclip or xsel under X). Start and forget: the
// UI never waits for the copy and nobody is told how it went.

#include <string>
#include <string_view>

#include "tui/services/env_reader.hpp"

namespace tolvar::tui {

// True when one of the tools is installed and its display is there; without
// one (a console, a headless host) the terminal's own clipboard sequence is
// the way to copy.
bool desktop_clipboard_reachable(const EnvReader& env);

// Tries the tools in turn on the calling thread; true once one took the text.
bool copy_to_desktop_clipboard_now(std::string_view text, const EnvReader& env);

// The same on a thread of its own, detached.
void copy_to_clipboard(std::string text);

}  // namespace tolvar::tui
