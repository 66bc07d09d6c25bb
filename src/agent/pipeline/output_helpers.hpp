#pragma once

// Small operations several phase bodies share: the governance check of the
// code quoted in a generated document, and the hand-off of a phase's
// development errors to the pitfall store. The runner-facing helpers
// (`effective_requirement`, `record_team_verdict`, `note_branch_isolated`,
// `record_dev_errors_note`) are declared in blocks.hpp.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/plan/phase_record.hpp"
#include "governance/policy.hpp"

namespace tolvar::agent::pipeline {

// One defect text per fenced code block of `document` whose code a governance
// rule flags, in document order; a block still open at the end counts when it
// holds a line. Blocks in languages that are not source code are skipped.
std::vector<std::string> governance_defects(std::string_view document, const governance::GovernancePolicy& policy,
                                            bool static_frontend_only);

inline std::vector<std::string> fenced_block_violations(std::string_view document,
                                                        const governance::GovernancePolicy& policy,
                                                        bool static_frontend_only) {
  return governance_defects(document, policy, static_frontend_only);
}

// The language tag of a fence line: leading white space and every leading
// "```" removed, trimmed, ASCII lower-cased.
std::string fence_language(std::string_view fence_line);

// Stores development errors as pitfalls and returns how many it recorded.
using DevErrorRecorder = plan::DevErrorRecorder;

// The pitfall store of a real run.
DevErrorRecorder default_dev_error_recorder();

// As `record_dev_errors_note`, with the store given.
void record_dev_errors_note_with(const AgentRunner& runner, const std::vector<std::string>& errors,
                                 const DevErrorRecorder& record);

}  // namespace tolvar::agent::pipeline
