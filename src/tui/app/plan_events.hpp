#pragma once

// The event-handler arms for the director's bookkeeping: how a request was
// classified, the plan of steps and their status changes (the plan
// checklist, the handoff timeline and the running task's step counts), and
// the critic seats' verdicts of a team review round. The dispatcher rebuilds
// the status line after each arm; the arms themselves do not.

#include <cstddef>
#include <cstdint>

#include "agent/events/engine_event.hpp"
#include "tui/app/app.hpp"

namespace tolvar::tui {

// The handoff timeline keeps the newest this many steps.
inline constexpr std::size_t kMaxHandoffs = 24;

void on_intent_decided(App& app, agent::events::IntentDecided event);
void on_plan_posted(App& app, agent::events::PlanPosted event, std::uint64_t now_unix, Instant now);
void on_plan_step_status(App& app, agent::events::PlanStepStatus event);
void on_critic_verdict(App& app, agent::events::CriticVerdict event);

}  // namespace tolvar::tui
