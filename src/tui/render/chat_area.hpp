#pragma once

// The chat area: the transcript's entries laid out as rows of the area's
// width, scrolled, with the rows published for selection and search.

#include "tui/app/app.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {

void draw_chat_area(toolkit::Frame& frame, toolkit::Rect area, App& app);

}  // namespace tolvar::tui::render
