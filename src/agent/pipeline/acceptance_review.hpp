#pragma once

// The acceptance review: in the first acceptance round the base, as a strict
// acceptance reviewer, judges the delivered code against the PRD; each unmet
// criterion becomes a gap line of the round. Advisory: without a verdict
// nothing is recorded or shown.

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

// Records the verdict (team ledger, seat "acceptance-director"), says when it
// is not commercial-grade, and appends one gap line per unmet criterion that
// `gaps` does not hold yet.
void apply_acceptance_verdict(const AgentRunner& runner, const team::AcceptanceVerdict& verdict,
                              std::vector<std::string>& gaps);

// The review under the announced heartbeat; appends to `gaps`.
void review_acceptance(const AgentRunner& runner, std::string_view slug, std::vector<std::string>& gaps,
                       const StretchServices& services, std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
