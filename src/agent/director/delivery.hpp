#pragma once

// The delivery step that ends a director build: withheld from a build that
// did not settle clean, the route's artefacts for one that did.

#include "agent/phases/route_plan.hpp"
#include "agent/pipeline/runner.hpp"

namespace tolvar::agent::director {

// Never fails: a delivery that cannot be assembled is reported on the sink
// and the build stands.
void finalize_build(const pipeline::AgentRunner& context, const phases::RoutePlan& route, bool clean);

}  // namespace tolvar::agent::director
