/*
 * Shortens counts with integer arithmetic only, picking the form by size.
 */
#include "tui/render/count_format.hpp"

#include <fmt/format.h>

namespace tolvar::tui::render {

namespace {

// `count` / `unit` rounded to tenths, computed in integers so 1050 gives 1.1.
std::string tenths(std::uint64_t count, std::uint64_t unit, char suffix) {
  const std::uint64_t step = unit / 10;
  // For 1,250,000 the step is 100,000: 12 steps and a remainder of half a step round up to 13,
  // giving "1.3M".
  const std::uint64_t rounded = count / step + (count % step >= step / 2 ? 1 : 0);
  return fmt::format("{}.{}{}", rounded / 10, rounded % 10, suffix);
}

}  // namespace

std::string compact_count(std::uint64_t count) {
  if (count < 1'000) return std::to_string(count);
  if (count < 10'000) return tenths(count, 1'000, 'K');
  // Truncates, so 999,999 gives "999K" and not "1000K".
  if (count < 1'000'000) return fmt::format("{}K", count / 1'000);
  return tenths(count, 1'000'000, 'M');
}

}  // namespace tolvar::tui::render
