#pragma once

// The per-project governance policy as the rule driver reads it. Loading it
// from `.tolvar/rules.toml` belongs to the policy module; this is its record.

#include <string>
#include <vector>

namespace tolvar::governance {

struct GovernancePolicy {
  std::vector<std::string> disabled_clauses;       // clause ids, compared ASCII case-insensitively
  std::vector<std::string> excluded_paths;         // glob patterns; a match skips every check
  std::vector<std::string> extra_blocked_domains;  // loaded with the policy; no check reads it
};

}  // namespace tolvar::governance
