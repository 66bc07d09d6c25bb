#pragma once

// The run's gap notes, found without asking the base: requirements no task
// covers, planned endpoints the backend lacks, frontend calls that drift from
// the API contract, and the governance findings of the real source files.
// Pure reads of the workspace; nothing here fails.

#include <string>
#include <vector>

#include "agent/quality/workspace_block.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::quality {

// The gap lines ("coverage gap: …", "acceptance gap: …", "contract drift: …")
// and the governance lines of the run, each list joined with "\n- ".
SpecGaps collect_spec_gaps(const state::RunContext& run);

// One line "<path>: <message up to its first '.'> (<clause>)" per real source
// file whose content a governance rule flags under the project's policy, in
// walk order, at most 25.
std::vector<std::string> scan_workspace_governance(const state::RunContext& run);

}  // namespace tolvar::agent::quality
