#pragma once

// The acceptance gap-closing rounds that end a live backend phase: up to
// three cycles that feed the plan's unimplemented endpoints (and, in the
// first cycle, the PRD criteria the acceptance review judged unmet) back to
// the worker. Progress is measured by the endpoint gaps alone; a cycle that
// does not shrink them ends the rounds. Advisory: never stops the run.

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/phases/advisory.hpp"
#include "agent/pipeline/backend_phase.hpp"

namespace tolvar::agent::pipeline {

inline constexpr unsigned kAcceptanceCycles = 3;

// What one run of the rounds does at each point.
struct AcceptanceRoundSteps {
  std::function<std::vector<std::string>()> endpoint_gaps;     // the current endpoint gap lines
  std::function<void(std::vector<std::string>&)> review;        // cycle 1: appends the unmet criteria
  std::function<void(const std::vector<std::string>&)> fix;     // one fix turn over these gaps
  std::function<void(const std::vector<std::string>&)> gap_note;  // the endpoints still missing at the end
  std::function<void(std::string)> say;
};

// The cycle logic over the given steps.
void run_acceptance_rounds(const AcceptanceRoundSteps& steps, std::stop_token stop = {});

// The fix turn's prompt for these gaps.
phases::PromptPair acceptance_fix_prompt(const std::vector<std::string>& gaps, std::string_view requirement);

// The rounds for the runner, with the real review, fix turn and gap note.
void close_acceptance_gaps(const AgentRunner& runner, const StretchServices& services, std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
