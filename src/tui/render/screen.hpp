#pragma once

// The chat screen drawn each frame: the conversation, wrapped and kept
// scrolled to its end, the run's status line, and the composer with the
// cursor after its text.

#include "tui/app/app.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui {

void draw_frame(toolkit::Frame& frame, App& app);

}  // namespace tolvar::tui
