#pragma once

// What the environment tells about the terminal the UI runs in. Every probe
// reads the environment at each call, so a change is seen by the next one.
// "Set" means present, even with an empty value.

#include "tui/services/env_reader.hpp"

namespace tolvar::tui {

// Inside tmux: TMUX is set.
bool is_tmux(const EnvReader& env);
bool is_tmux();

// Over a remote shell: SSH_CONNECTION or SSH_TTY is set. Copies then go to
// the clipboard through the terminal (OSC 52) instead of the local one.
bool is_ssh_session(const EnvReader& env);
bool is_ssh_session();

// Whether frames are written between the synchronized-update sequences, by
// the terminal's identity, first rule that applies: inside tmux, no; a
// TERM_PROGRAM of vscode, WezTerm, ghostty, contour, iTerm.app, alacritty or
// WarpTerminal, yes; a TERM holding "kitty", KITTY_WINDOW_ID set, a TERM of
// "xterm-ghostty", starting with "foot" or holding "alacritty", ZED_TERM set,
// WT_SESSION set (Windows Terminal, also around WSL), yes; a VTE_VERSION of
// 6800 or more, yes; otherwise no.
bool synchronized_output_by_identity(const EnvReader& env);

// NO_COLOR holds a value that is not empty (whatever its bytes): no colour
// anywhere, only attributes such as bold and reverse.
bool no_color_requested();

// A light background: the last ";" field of COLORFGBG (the whole value
// without one), trimmed, is a colour number with an optional "+" that is 7
// or lies from 9 to 15.
bool light_background(const EnvReader& env);

}  // namespace tolvar::tui
