#pragma once

// The `--mode` word of `run` and `quick`. A word no tier answers to runs as
// `guarded`, the safe tier, and the user is told so: a misspelt `auto` would
// otherwise stop at every gate with no word of why.

#include <ostream>
#include <string_view>

#include "agent/state/trust_mode.hpp"

namespace tolvar::agent::road {

state::TrustMode trust_tier_of_mode(std::string_view mode, std::ostream& err);

}  // namespace tolvar::agent::road
