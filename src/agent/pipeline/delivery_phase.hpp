#pragma once

// The delivery phase: with a base, a worker turn that verifies the
// production build and writes the deployment recipe; in every run, the
// delivery artefacts; with a base, the curation of the lesson library and
// reusable skill cards. Also the note the acceptance rounds leave when
// planned endpoints are still missing.

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/backend_phase.hpp"

namespace tolvar::agent::pipeline {

inline constexpr std::size_t kCurationTurns = 8;
inline constexpr std::size_t kSkillCardTurns = 6;

// Recipe turn (live), delivery artefacts and the API contract of what was
// built (published through `mark_phase_degraded`), learning steps (live). Throws when the artefacts
// cannot be written or the run was stopped.
PhaseOutcome run_delivery_phase(const AgentRunner& runner, bool live, const StretchServices& services,
                                std::stop_token stop = {});

// "[acceptance] 仍有 {n} 个接口未实现…" and one development-error note per line.
void acceptance_gap_note(const AgentRunner& runner, const std::vector<std::string>& missing);

}  // namespace tolvar::agent::pipeline
