#pragma once

// The shape of the continuous session: which phases run in one go and the
// names of the team's review points.

#include <cstdint>
#include <string>
#include <vector>

#include "agent/state/phase.hpp"

namespace tolvar::agent::state {

enum class ReviewNode : std::uint8_t { DocsGate, PreviewGate, Quality };

// The phases of one segment, from `start` to the next gate, in run order.
std::vector<Phase> segment_phases(Phase start, const std::vector<Phase>& run_phases);

std::string continuous_node_label(ReviewNode node);

// The phase a node's review runs in: the two gates, or `quality`.
Phase review_node_phase(ReviewNode node);

}  // namespace tolvar::agent::state
