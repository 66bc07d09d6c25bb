#pragma once

// The input box with the composer's text (wrapped behind a prompt tag, at
// most six rows, a placeholder when empty, closed by a rule) and the status
// row under it. The draw publishes the box's geometry for the keys and the
// mouse: `composer_width`, `input_area`, `input_rows`, `input_row_inset`,
// `input_first_row`.

#include <cstdint>

#include "tui/app/app.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {

// Rows of text the box shows at most.
inline constexpr std::uint16_t kInputMaxRows = 6;

// Cells before the composer's text: the prompt tag ("[gate]", "[run]" or
// ">_") and one space. The frame sizes the box with the same reserve.
std::uint16_t input_prompt_width(const App& app);

// The placeholder of the empty input box.
std::string input_placeholder(App& app);

void draw_input_and_status(toolkit::Frame& frame, toolkit::Rect area, App& app);

}  // namespace tolvar::tui::render
