#pragma once

// Every plan the base proposes passes through `normalized` before it is saved
// or scheduled: clean ids and dependencies, the interface contract first,
// tests written apart from the code they test, no dependency cycle, and
// default evidence for build steps that nothing else would prove done.

#include <optional>
#include <string_view>

#include "agent/plan/plan.hpp"

namespace tolvar::agent::plan {

// The log target and message of the warning written for each dependency
// dropped to break a cycle (fields `step` and `depends_on`).
inline constexpr std::string_view kPlanLogTarget = "tolvar_agent::plan_state";
inline constexpr std::string_view kCycleEdgeWarning = "plan: dropping cyclic dependency edge to keep the DAG acyclic";

// The cleaned plan, or none when no step has a usable id. `slug` (the run's)
// adds the document evidence of the product-manager and architect steps.
// Pure apart from the cycle warnings; never fails.
std::optional<Plan> normalized(Plan plan, std::optional<std::string_view> slug = std::nullopt);

}  // namespace tolvar::agent::plan
