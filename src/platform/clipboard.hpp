#pragma once

// The OSC 52 sequence that asks the terminal emulator itself to set the
// clipboard, for terminals whose local clipboard is out of reach (a remote
// session). Inside tmux the sequence is wrapped for tmux's passthrough.

#include <string>
#include <string_view>

namespace tolvar::platform {

// `in_tmux`: the caller saw TMUX set. Never fails.
std::string build_clipboard_sequence(std::string_view text, bool in_tmux);

}  // namespace tolvar::platform
