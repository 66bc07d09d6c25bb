#pragma once

// The two overlays drawn over any screen: a text page (an inspect command's
// output) and the help overlay. Each draw stores the largest scroll it
// allows, which the scroll keys clamp to until the next draw.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tui/app/app.hpp"
#include "tui/render/palette.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::render {

// A block of `percent_x` of the area's width and `percent_y` of its height,
// centred in it.
toolkit::Rect centered_rect(toolkit::Rect area, std::uint16_t percent_x, std::uint16_t percent_y);

// Appends one group to the help: its title, one line per (key, description)
// pair with the key padded to 22 characters, and a blank line. Descriptions
// wrap between words within `width` columns under their own column, so no
// help text is cut at the box's edge.
void push_help_group(std::vector<toolkit::Line>& lines, const std::string& title,
                     const std::vector<std::pair<std::string, std::string>>& pairs, const Theme& theme,
                     std::size_t width = std::numeric_limits<std::size_t>::max());

// The help's lines at `width` columns: the slash commands by group and the
// keys on the chat screen, the picker's keys on the start screen.
std::vector<toolkit::Line> help_lines(const App& app, const Theme& theme,
                                      std::size_t width = std::numeric_limits<std::size_t>::max());

// Draws `app.page` and writes its `max_scroll`; nothing without a page.
void draw_page_overlay(toolkit::Frame& frame, App& app, const Theme& theme);

// Draws the help and writes `app.help_scroll_max`.
void draw_help_overlay(toolkit::Frame& frame, App& app, const Theme& theme);

}  // namespace tolvar::tui::render
