#pragma once

// Cleaning of a seat's verdict, the team's review ledger
// (`.tolvar/team-ledger.jsonl`, one line per seat and round) and the tables of
// the hand-off check between seats: which artifact kinds are on the
// blackboard, which each seat needs and which each seat owes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan/plan.hpp"
#include "agent/team/role_verdict.hpp"
#include "core/records/evidence.hpp"

namespace tolvar::agent::phases {

using records::ArtifactKind;

// Every entry trimmed, the empty ones removed, order kept.
std::vector<std::string> keep_trimmed_nonempty(std::vector<std::string> entries);

// Blank role → `fallback_role`; blocking, advisory and evidence cleaned;
// remediation trimmed in place (empty entries stay aligned with blocking).
team::RoleVerdict normalize_role_verdict(team::RoleVerdict verdict, std::string_view fallback_role);

// The compact ledger line (keys in byte order) for `verdict` at `timestamp`.
std::string team_ledger_line(std::string_view phase, std::uint64_t round, const team::RoleVerdict& verdict,
                             std::string_view timestamp);

// Appends one line stamped now; failures lose the line silently.
void append_team_ledger(const std::filesystem::path& root, std::string_view phase, std::uint64_t round,
                        const team::RoleVerdict& verdict);

// The texts on the blackboard, in this order.
struct Blackboard {
  std::string requirement, prd, architecture, uiux, code, qa_floor, security_floor;
};
std::vector<ArtifactKind> present_contract_kinds(const Blackboard& board);

// The seat's declared inputs / owed outputs that are not present, in table order.
std::vector<ArtifactKind> missing_contract_inputs(plan::Seat seat, const std::vector<ArtifactKind>& present);
std::vector<ArtifactKind> expected_contract_outputs(plan::Seat seat, const std::vector<ArtifactKind>& present);

}  // namespace tolvar::agent::phases
