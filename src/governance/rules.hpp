#pragma once

// The rule table of 113 content checks and the driver that runs it under a
// project's policy: the first fired, non-disabled decision in slot order wins.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "governance/decision.hpp"
#include "governance/policy.hpp"
#include "governance/rule_gate.hpp"

namespace tolvar::governance {

struct RuleEntry {
  std::string_view name;  // the check's function name, e.g. "check_ssrf"
  CheckFn check;
  bool server_wide;  // one of the eight checks gated to server-scope files
  const RuleGate* gate;  // the check's own opening test, asked before the call
};

inline constexpr std::size_t kRuleCount = 113;

// The checks in slot order (slot 0 .. 112).
const std::array<RuleEntry, kRuleCount>& rule_table();

// Runs `check`; a check that throws counts as no finding.
Decision run_check_guarded(CheckFn check, std::string_view path, std::string_view content) noexcept;

// The driver. Excluded paths pass without a look; with `gate_server_checks`
// the eight server-wide checks run only on server-scope files; findings whose
// clause the policy disables are dropped and the scan goes on.
Decision scan_content_with_policy(std::string_view path, std::string_view content, const GovernancePolicy& policy,
                                  bool gate_server_checks);

// Every finding the driver would consider, in slot order, under the same
// rules (exclusions, the server-scope gate, disabled clauses): the first is
// what `scan_content_with_policy` reports.
std::vector<Decision> scan_content_findings_with_policy(std::string_view path, std::string_view content,
                                                        const GovernancePolicy& policy, bool gate_server_checks);

// Whether a finding under `clause` holds work back. Security clauses
// ("QK-SEC-…") block; every other rule advises: its finding is reported and
// handed to a fix turn, but never withholds a delivery on its own.
bool clause_blocks(std::string_view clause);

// Whether a file can hold a server's set-up (by name, or by a server marker in its content).
bool is_server_scope_file(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
