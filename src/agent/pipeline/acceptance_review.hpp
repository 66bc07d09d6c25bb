#pragma once

// The acceptance review: the base, as a strict acceptance reviewer, judges
// the delivered code against the PRD; each unmet criterion becomes a gap line
// of the round. Advisory: without a verdict nothing is recorded or shown, and
// the caller learns that no judgement was made.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/backend_phase.hpp"
#include "agent/team/verdicts.hpp"

namespace tolvar::agent::pipeline {

inline constexpr std::string_view kAcceptanceReviewLabelKey = "wait.acceptance_review";
inline constexpr std::string_view kUnmetCriterionPrefix = "验收标准未达标:";

// "## PRD (含验收标准)\n\n{prd}\n\n## 交付的代码(节选)\n\n{digest}".
std::string acceptance_review_user_text(std::string_view prd_excerpt, std::string_view digest);

// Records the verdict of review `round` (team ledger, seat
// "acceptance-director"), says when it is not commercial-grade, and returns
// one gap line per unmet criterion, each once.
std::vector<std::string> apply_acceptance_verdict(const AgentRunner& runner, const team::AcceptanceVerdict& verdict,
                                                  std::uint64_t round);

// The review under the announced heartbeat: the unmet criterion lines, none
// when there was nothing to judge or no verdict came back.
std::optional<std::vector<std::string>> review_acceptance(const AgentRunner& runner, std::string_view slug,
                                                          std::uint64_t round, const StretchServices& services,
                                                          std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
