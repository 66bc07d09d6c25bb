#pragma once

// Reproducible random draws for the tests that judge many generated texts
// against a plain reference: the same seed gives the same texts on every
// machine, so a failing round can be run again.

#include <cstddef>
#include <cstdint>

namespace tolvar::governance::testing {

class Draws {
 public:
  explicit Draws(std::uint32_t seed) : state_(seed) {}
  // A number below `n` (n > 0).
  std::size_t below(std::size_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<std::size_t>(state_ >> 8) % n;
  }

 private:
  std::uint32_t state_;
};

}  // namespace tolvar::governance::testing
