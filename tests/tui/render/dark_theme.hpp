#pragma once

// The palette of a terminal with a dark background, the one tests draw with.

#include "tui/render/palette.hpp"

namespace tolvar::tui::render::testing {

inline constexpr Theme kDark{false};

}  // namespace tolvar::tui::render::testing
