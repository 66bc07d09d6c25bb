/*
 * Stacks styles: colours set in the upper one replace those below, and its attribute changes
 * override earlier opposite ones.
 */
#include "tui/toolkit/style.hpp"

namespace tolvar::tui::toolkit {

Style Style::patch(const Style& over) const noexcept {
  Style out = *this;
  if (over.fg) out.fg = over.fg;
  if (over.bg) out.bg = over.bg;
  out.add = out.add.without(over.remove) | over.add;
  out.remove = out.remove.without(over.add) | over.remove;
  return out;
}

}  // namespace tolvar::tui::toolkit
