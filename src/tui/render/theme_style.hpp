#pragma once

// The palette in force on this terminal, and the styles that colour text in
// one of its roles.

#include "tui/render/palette.hpp"
#include "tui/services/palette_choice.hpp"
#include "tui/toolkit/style.hpp"

namespace tolvar::tui::render {

// The palette for the terminal's background, or none at all under NO_COLOR.
inline Theme current_theme() { return Theme{.light = light_background(), .mono = colours_off()}; }

// Text in the colour of `role`, plain or bold.
inline toolkit::Style colour(const Theme& theme, Role role) { return toolkit::fg(theme[role]); }
inline toolkit::Style bold(const Theme& theme, Role role) {
  return colour(theme, role).add_modifier(toolkit::Modifier::bold());
}

// What marks selected or found text: the background of `role`, or reverse
// video when the theme has no colours (the mark must still show).
inline toolkit::Style highlight_mark(const Theme& theme, Role role) {
  if (!theme.mono) return toolkit::bg(theme[role]);
  toolkit::Style mark;
  mark.add_modifier(toolkit::Modifier::reversed());
  if (role == Role::MatchBg) mark.add_modifier(toolkit::Modifier::underlined());
  return mark;
}

}  // namespace tolvar::tui::render
