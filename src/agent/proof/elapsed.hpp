#pragma once

// How long a proof's step took, as the proof records store it.

#include <chrono>
#include <cstdint>

namespace tolvar::agent::proof {

// Whole milliseconds from `since` to `until` (now when not given), saturating at zero.
inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since,
                                std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now()) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - since).count();
  return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace tolvar::agent::proof
