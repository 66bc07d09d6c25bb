#pragma once

// The deterministic route of a request, decided from its words alone (no
// base call): whether it asks for work at all, what kind of work, how deep,
// which seats take part and which files it names.

#include <string_view>

#include "agent/phases/route_plan.hpp"

namespace tolvar::agent::phases {

// The floor route of any request.
RoutePlan classify_request_intent(std::string_view request);
// The same route forced to class build, for callers that know the request is a build.
RoutePlan classify_request_scope(std::string_view request);

}  // namespace tolvar::agent::phases
