#pragma once

// The first-run screen: the logo, a tagline and the boxed list from which
// the user picks the interface language and then the base to work with.

#include <cstddef>
#include <cstdint>

#include "tui/app/app.hpp"
#include "tui/render/palette.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {

// Which picker rows a frame of `height` rows shows and how the box is sized.
struct PickerWindow {
  std::size_t first = 0;  // first row shown
  std::size_t end = 0;    // one past the last row shown
  std::size_t rows = 0;   // rows the window holds at once
  std::uint16_t box_height = 0;
};

PickerWindow picker_window(std::uint16_t height, std::size_t items, std::size_t selected);

void draw_start_screen(toolkit::Frame& frame, const App& app, const Theme& theme);

}  // namespace tolvar::tui::render
