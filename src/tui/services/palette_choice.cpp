/*
 * Packs two yes-or-no choices into one atomic word, so that a single store publishes both.
 */
#include "tui/services/palette_choice.hpp"

#include <atomic>

namespace tolvar::tui {

namespace {

constexpr unsigned kPaletteLightBackground = 1U;
constexpr unsigned kPaletteNoColour = 2U;
std::atomic<unsigned> g_palette_choice{0};

}  // namespace

void record_palette_choice(bool light_background, bool no_colour) noexcept {
  // Recording again replaces both bits. Relaxed order is enough because no other data is published
  // through this word.
  g_palette_choice.store((light_background ? kPaletteLightBackground : 0U) | (no_colour ? kPaletteNoColour : 0U),
                         std::memory_order_relaxed);
}

bool light_background() noexcept {
  return (g_palette_choice.load(std::memory_order_relaxed) & kPaletteLightBackground) != 0;
}

bool colours_off() noexcept { return (g_palette_choice.load(std::memory_order_relaxed) & kPaletteNoColour) != 0; }

}  // namespace tolvar::tui
