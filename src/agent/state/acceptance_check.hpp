#pragma once

// The result of one deterministic acceptance check of a build (its build and
// tests, the frontend↔backend contract, real source on disk, the design
// tokens). The director's checks produce it; the step evidence checks and
// the contract drift note read it. It lives at the bottom layer because all
// of those readers do.

#include <string>
#include <vector>

namespace tolvar::agent::state {

struct AcceptanceCheck {
  std::vector<std::string> lines;  // what the check found, one line each
  bool ran = false;                // the check applied to this project
  bool passed = false;
  bool operator==(const AcceptanceCheck&) const = default;
};

}  // namespace tolvar::agent::state
