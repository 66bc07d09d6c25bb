#pragma once

// Who sits on a review team. Only the disciplines that have something to
// judge at a review point for a kind of work sit on it; a fix, a refactor or
// a light task gets no team at all. The user's custom seats join the
// built-in ones wherever the built-in roster is not empty.

#include <filesystem>
#include <span>
#include <string_view>

#include "agent/plan/plan.hpp"
#include "agent/team/critic.hpp"
#include "agent/team/custom_agents.hpp"
#include "agent/team/task_kind.hpp"

namespace tolvar::agent::team {

// The built-in seats of a review point for a kind of work, in roster order.
std::span<const plan::Seat> roster_seats(ReviewNode node, TaskKind kind);

// The built-in seats of the docs review point for the kind; the document
// review takes these directly.
ReviewTeam team_for_domain(TaskKind kind);

// The team of a review point: the built-in seats for the requirement's kind,
// then the custom agents that review there, in file order. An empty built-in
// roster means an empty team; the custom agents are then not read at all.
// The requirement is classified and the agent files read at every call, so
// edits take effect at the next review. Never fails.
ReviewTeam assemble_review_team(ReviewNode node, std::string_view requirement,
                                const std::filesystem::path& project_root);

}  // namespace tolvar::agent::team
