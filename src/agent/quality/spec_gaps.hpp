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

// One content-governance finding of the workspace: its line
// "<path>: <message up to its first '.'> (<clause>)" and whether it holds
// work back (a security clause) or only advises.
struct GovernanceFinding {
  std::string line;
  bool blocks = false;
  bool operator==(const GovernanceFinding&) const = default;
};

// The findings of the real source files under the project's policy, in walk
// order, at most 25: for each file its first blocking finding and its first
// advisory one, so an advisory finding never hides a blocking one behind it.
std::vector<GovernanceFinding> workspace_governance_findings(const state::RunContext& run);

// The lines of every finding above, for a fix turn and the review notes.
std::vector<std::string> scan_workspace_governance(const state::RunContext& run);

// The lines of the findings that may withhold a delivery, and of those that
// are reported and handed to a fix turn but never withhold one on their own.
std::vector<std::string> blocking_governance_lines(const std::vector<GovernanceFinding>& findings);
std::vector<std::string> advisory_governance_lines(const std::vector<GovernanceFinding>& findings);

}  // namespace tolvar::agent::quality
