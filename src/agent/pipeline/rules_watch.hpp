#pragma once

// Noticing that a rules file the run judges by changed under it: the run
// keeps the policy and allow rules it read at its start, and each change is
// a governance finding (QK-SEC-001) that the audit log records and the user
// is told about, once per change.

#include "agent/pipeline/runner.hpp"

namespace tolvar::agent::pipeline {

// Compares the rules files with what the run read; for each change not
// reported yet, one audit row ("block" under QK-SEC-001, the run's slug as
// its session) and one notice. Called at the end of each turn or base call.
// Never fails.
void report_rules_changes(const AgentRunner& run);

}  // namespace tolvar::agent::pipeline
