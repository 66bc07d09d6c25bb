#pragma once

// The chat screen's top row: the product and version, the workspace, the
// base the work runs on and the live status.

#include <chrono>

#include "tui/app/app.hpp"
#include "tui/render/palette.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::render {

toolkit::Line title_bar_line(const App& app, const Theme& theme, Instant now);

}  // namespace tolvar::tui::render
