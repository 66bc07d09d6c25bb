#pragma once

// The eight built-in review seats, one per discipline. Each reads the part of
// the artifacts its discipline judges, cut to fixed budgets (documents
// relevance-first, code and floors from the front), under a fixed system
// prompt that demands one JSON verdict. Four seats also read what the
// deterministic checks already flagged, so they build on it instead of
// repeating it.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "agent/plan/plan.hpp"
#include "agent/team/critic.hpp"

namespace tolvar::agent::team {

// The built-in seats in the order the system enumerates them.
inline constexpr std::array<plan::Seat, 8> kBuiltInSeats{
    plan::Seat::ProductManager,   plan::Seat::Architect,  plan::Seat::UiuxDesigner,     plan::Seat::FrontendEngineer,
    plan::Seat::BackendEngineer,  plan::Seat::QaEngineer, plan::Seat::SecurityEngineer, plan::Seat::DevopsEngineer};

// The seat's fixed system prompt.
std::string_view seat_system_prompt(plan::Seat seat);

// The seat's user prompt for the artifacts.
std::string seat_user_prompt(plan::Seat seat, const CriticArtifacts& artifacts);

// A reviewer for the seat; its name is the seat id.
std::unique_ptr<RoleCritic> make_seat_critic(plan::Seat seat);

}  // namespace tolvar::agent::team
