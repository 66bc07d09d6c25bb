#pragma once

// The chat area: the brand header, every transcript entry and, while a turn
// is in flight, the activity line, laid out as one list of display rows of
// the area's width (at most 8000, the oldest cut first). Unchanged entries
// come from the view cache's layouts. The view follows the bottom, or stays on its
// content while scrolled up; the selection and the search matches are
// painted; and the rows are published for selection, copy and search.

#include "tui/app/app.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {

void draw_chat_area(toolkit::Frame& frame, toolkit::Rect area, App& app, ViewCache& view);

}  // namespace tolvar::tui::render
