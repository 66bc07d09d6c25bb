#pragma once

// The colour the toolkit tests paint with when any one will do.

#include "tui/toolkit/style.hpp"

namespace tolvar::tui::toolkit::test {

inline constexpr Color kRed = Color::rgb(255, 0, 0);

}  // namespace tolvar::tui::toolkit::test
