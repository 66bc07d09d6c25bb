#pragma once

// The palette the terminal session found when it set the terminal up: a
// light background (COLORFGBG) and no colour at all (NO_COLOR). The session
// records it once; the renderer reads it on every frame, from any thread.
// Until a session records one: a dark background, in colour.

namespace tolvar::tui {

void record_palette_choice(bool light_background, bool no_colour) noexcept;

// Whether the terminal has a light background; the renderer picks its
// palette by it.
bool light_background() noexcept;

// Whether the user asked for no colour; the renderer then draws with
// attributes only.
bool colours_off() noexcept;

}  // namespace tolvar::tui
