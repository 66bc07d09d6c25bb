#pragma once

// The review seats of the role team, as the pipeline's critics: each team
// seat composes its prompts, and the judge makes one advisory call on the
// seat's own copy of the runtime (a seat that cannot be heard is "not reviewed").

#include <filesystem>
#include <memory>
#include <string_view>

#include "agent/pipeline/seat_reviews.hpp"
#include "agent/state/continuous.hpp"
#include "agent/team/critic.hpp"

namespace tolvar::agent::pipeline {

// The team seat as a pipeline critic.
std::shared_ptr<const RoleCritic> as_pipeline_critic(std::shared_ptr<const team::RoleCritic> seat);

// The team of a review point for the requirement: its built-in seats, then
// the project's custom agents that review there.
CriticSeats review_team_seats(state::ReviewNode node, std::string_view requirement,
                              const std::filesystem::path& project_root);

// The built-in seat a label names ("qa-engineer", "QA"); none for another label.
std::shared_ptr<const RoleCritic> builtin_seat_critic(std::string_view label);

}  // namespace tolvar::agent::pipeline
