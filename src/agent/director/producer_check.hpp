#pragma once

// The outcome of one evidence producer run for a step (for contract-matches
// evidence: the frontend↔backend contract check).

#include <string>
#include <vector>

namespace tolvar::agent::director {

struct ProducerCheck {
  std::vector<std::string> details;  // one per drift found
  bool ran = false;                  // the check could run
  bool passed = false;               // and it passed
  bool operator==(const ProducerCheck&) const = default;
};

}  // namespace tolvar::agent::director
