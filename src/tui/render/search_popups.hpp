#pragma once

// What the chat screen draws last, over its other regions: the prompt of
// the transcript search or of the input-history search in the search row,
// or the file-mention or slash-command popup above the input box. At most
// one of them shows.

#include "tui/app/app.hpp"
#include "tui/render/palette.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {

// Draws the open search's prompt into `search_row`, else the popup whose
// completions are not empty (mentions before slash commands) above `input`.
void draw_search_or_popup(toolkit::Frame& frame, toolkit::Rect search_row, toolkit::Rect input, const App& app,
                          const Theme& theme);

// Where a popup of `items` rows with `selected` highlighted sits above the
// input region inside `area`, and which rows it shows.
struct PopupWindow {
  toolkit::Rect rect;
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t selected = 0;
};

PopupWindow popup_window(toolkit::Rect area, toolkit::Rect input, std::size_t items, std::size_t selected);

}  // namespace tolvar::tui::render
