#pragma once

// The artifact kinds each team seat declares it reads: the hand-off table a
// step's staleness and a seat's missing inputs are both judged by.

#include <vector>

#include "agent/plan/plan.hpp"
#include "core/records/evidence.hpp"

namespace tolvar::agent::plan {

// The artifact kinds a seat declares it reads, in table order.
std::vector<records::ArtifactKind> seat_declared_inputs(Seat seat);

}  // namespace tolvar::agent::plan
