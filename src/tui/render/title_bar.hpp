#pragma once

// The chat screen's top row: the product and version, the workspace, the
// base the work runs on and the live status.

#include <chrono>
#include <cstddef>

#include "tui/app/app.hpp"
#include "tui/render/palette.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::render {

// When the whole row is wider than `width`, the base (which the status
// names again) and then the workspace give way to the status; what is
// still too wide is cut with "…" where it is drawn.
toolkit::Line title_bar_line(const App& app, const Theme& theme, Instant now,
                             std::size_t width = static_cast<std::size_t>(-1));

}  // namespace tolvar::tui::render
