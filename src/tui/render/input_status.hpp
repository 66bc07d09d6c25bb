#pragma once

// The input box with the composer's text and cursor, and the status row
// under it.

#include "tui/app/app.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {

void draw_input_and_status(toolkit::Frame& frame, toolkit::Rect area, App& app);

}  // namespace tolvar::tui::render
