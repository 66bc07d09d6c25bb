#pragma once

// What a run's quality gate came to, for the lines that end the run: the
// score ("?" when unknown), whether it passed, and its top findings.

#include <string>
#include <vector>

namespace tolvar::agent::quality {

struct GateVerdict {
  std::string score = "?";
  bool passed = false;
  std::vector<std::string> findings;

  bool operator==(const GateVerdict&) const = default;
};

}  // namespace tolvar::agent::quality
