#pragma once

// The deterministic floor of a build: problems read from disk, with no base
// call and no model, against which reviewers' opinions are weighed. A
// non-empty floor keeps a reviewed step from counting as clean.

#include <optional>
#include <string>
#include <vector>

#include "agent/state/run_context.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::proof {

// In this order: uncovered requirements, unimplemented planned endpoints,
// contract drift, a runtime proof that failed for a reason the build must fix
// (not for a missing tool or server), and for a bug fix a missing test. Never
// fails: whatever cannot be read adds nothing.
std::vector<std::string> acceptance_floor_blocking(const state::RunContext& run,
                                                   const std::optional<team::TaskKind>& triage);

}  // namespace tolvar::agent::proof
