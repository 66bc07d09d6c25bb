#pragma once

// The whole frame, redrawn each time: the start screen or the chat screen
// (title bar, chat area, panels, search row, input box), or a notice when
// the terminal is too small for the screen; then at most one overlay.

#include <cstdint>
#include <optional>
#include <string>

#include "tui/app/app.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui {

// `view` is what the renderer kept from the frames before; the caller keeps
// it for the next one.
void draw_frame(toolkit::Frame& frame, App& app, render::ViewCache& view);

namespace render {

// The chat screen below the overlays.
void draw_chat_screen(toolkit::Frame& frame, App& app, ViewCache& view);

// Clears `area` and says, centred, that the terminal is smaller than
// `min_width`×`min_height` and how large it is now.
void draw_too_small(toolkit::Buffer& buffer, toolkit::Rect area, std::uint16_t min_width, std::uint16_t min_height);

// Rows of the input region for a content column of `width`×`height`: the
// composer's wrapped rows plus its borders, at most 8, leaving room for the
// rest of the screen.
std::uint16_t input_region_height(const App& app, std::uint16_t width, std::uint16_t height);

// Rows of the panels region for `lines` panel lines: one more for the rule,
// at most 12, and never more than the column leaves beside the input region
// and the fixed rows.
std::uint16_t panel_region_height(std::size_t lines, std::uint16_t input_height, std::uint16_t height);

// A decimal number with optional surrounding white space and one leading
// "+"; nothing for anything else or a value above 4294967295.
std::optional<std::uint32_t> parse_decimal_u32(std::string text);

}  // namespace render

}  // namespace tolvar::tui
