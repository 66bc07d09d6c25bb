#pragma once

// The rework directive a team review injects into the main session when its
// seats raised blocking items at a review node.

#include <string>
#include <vector>

#include "agent/state/continuous.hpp"

namespace tolvar::agent::session {

// "The review team flagged MUST-FIX issues in {object}. …Issues:\n- …\n…
// When all are fixed, end your turn."
std::string review_must_fix_directive(state::ReviewNode node, const std::vector<std::string>& issues);

}  // namespace tolvar::agent::session
