#pragma once

// The token count of a turn when the base reports none: characters (Unicode
// scalar values) divided by four, rounded up, summed with saturation.

#include <cstdint>
#include <limits>
#include <string_view>

#include "core/text.hpp"

namespace tolvar::agent::session {

inline std::uint64_t estimate_tokens(std::string_view text) {
  const std::uint64_t chars = text::char_count(text);
  return chars / 4 + (chars % 4 != 0 ? 1 : 0);
}

inline std::uint64_t add_saturating(std::uint64_t total, std::uint64_t more) {
  return more > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                  : total + more;
}

}  // namespace tolvar::agent::session
