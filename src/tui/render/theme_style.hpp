#pragma once

// The palette in force on this terminal, and the styles that colour text in
// one of its roles.

#include "tui/render/palette.hpp"
#include "tui/session/terminal_session.hpp"
#include "tui/toolkit/style.hpp"

namespace tolvar::tui::render {

// The palette for the terminal's background.
inline Theme current_theme() { return Theme{light_background()}; }

// Text in the colour of `role`, plain or bold.
inline toolkit::Style colour(const Theme& theme, Role role) { return toolkit::fg(theme[role]); }
inline toolkit::Style bold(const Theme& theme, Role role) {
  return colour(theme, role).add_modifier(toolkit::Modifier::bold());
}

}  // namespace tolvar::tui::render
