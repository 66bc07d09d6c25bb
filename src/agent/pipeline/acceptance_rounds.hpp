#pragma once

// The acceptance gap-closing rounds that end a live backend phase: up to
// three cycles that feed the plan's unimplemented endpoints and the PRD
// criteria the acceptance review judged unmet back to the worker. A criterion
// counts as met only when a later review saw it met: while any is open, each
// cycle asks the review again, and a review that yields no verdict leaves the
// criteria as the last review saw them. A cycle that does not shrink the open
// items ends the rounds. Advisory: never stops the run.

#include <functional>
#include <optional>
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
  std::function<std::vector<std::string>()> endpoint_gaps;  // the current endpoint gap lines
  // One acceptance review: the unmet criterion lines, none when no verdict came back.
  std::function<std::optional<std::vector<std::string>>()> review;
  std::function<void(const std::vector<std::string>&)> fix;       // one fix turn over these gaps
  std::function<void(const std::vector<std::string>&)> gap_note;  // the endpoints still missing at the end
  std::function<void(const std::vector<std::string>&)> unmet_note;  // the criteria still unmet at the end
  std::function<void(std::string)> say;
};

// The cycle logic over the given steps.
void run_acceptance_rounds(const AcceptanceRoundSteps& steps, std::stop_token stop = {});

// The fix turn's prompt for these gaps.
phases::PromptPair acceptance_fix_prompt(const std::vector<std::string>& gaps, std::string_view requirement);

// The rounds for the runner, with the real review, fix turn and gap note.
void close_acceptance_gaps(const AgentRunner& runner, const StretchServices& services, std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
