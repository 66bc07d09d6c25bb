#pragma once

// The quality phase: the deterministic quality gate decides whether the run
// may go on to delivery; around it the project's build is verified and, with
// a base, a small team of critic seats reviews the delivered code read-only.
// Their findings are printed as advice and never change the verdict.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/backend_phase.hpp"

namespace tolvar::agent::pipeline {

inline constexpr std::size_t kGovernanceFindingsMax = 25;
inline constexpr std::size_t kAdvisoryLinesShown = 10;

// The critic seats of a scale class, in review order (none for the small ones).
std::vector<std::string_view> quality_review_seats(team::TaskKind scale);

// The advisory lines of the seats' verdicts: "[{role}] {item}" per blocking
// item, at least 7 bytes, each once, in order.
void add_advisory_lines(std::vector<std::string>& lines, const team::RoleVerdict& verdict);

// "[team] 质量阶段团队建议…" with the first ten lines; empty for no line.
std::string advisory_block(const std::vector<std::string>& lines);

// The role-team review; none when it ran over the phase budget.
std::optional<std::vector<std::string>> quality_team_review(const AgentRunner& runner, std::string_view slug,
                                                            const StretchServices& services, std::stop_token stop);

// Build verification, the team review (live) and the gate result.
QualityDecision finish_quality_phase(const AgentRunner& runner, LiveFlag live, const PhaseOutcome& gate,
                                     const StretchServices& services, std::stop_token stop);

}  // namespace tolvar::agent::pipeline
