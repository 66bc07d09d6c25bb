#pragma once

// Graph queries over a plan's steps and the two changes the director loop
// makes between steps (blocking behind a blocked step, splicing in a re-plan).
// Nothing here touches a file: the caller saves the plan after a change.
// Every call derives its sets afresh, so results reflect the statuses of the
// moment; all walks keep their own stacks (no recursion).

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "agent/events/engine_event.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/plan/plan.hpp"

namespace tolvar::agent::plan {

// Pending steps whose every dependency is done, in plan order.
std::vector<const PlanStep*> ready_plan_steps(const std::vector<PlanStep>& steps);

// How many steps lie downstream of `id` (itself excluded; 0 for an unknown id).
std::size_t downstream_step_count(const std::vector<PlanStep>& steps, std::string_view id);

// The ready steps, those with the most downstream work first; ties keep plan order.
std::vector<const PlanStep*> next_plan_steps(const std::vector<PlanStep>& steps);

// Ids of the pending steps downstream of `id`, in plan order (never `id` itself).
std::vector<std::string> pending_downstream_step_ids(const std::vector<PlanStep>& steps, std::string_view id);

// Marks blocked every pending step that waits, through pending steps, on a
// blocked step; sends one `PlanStepStatus` per changed step, in plan order.
// Returns the number of steps changed.
std::size_t block_downstream_steps(std::vector<PlanStep>& steps, const events::EventSink& sink);

// Replaces the steps in `replaced_ids` with `new_steps` (appended after the
// kept steps) and normalises the result; kept steps keep their status. False,
// with the plan untouched, when the re-plan brings no usable new step.
bool splice_replan(Plan& plan, const std::unordered_set<std::string>& replaced_ids, std::vector<PlanStep> new_steps);

// "id · title (seat)" for one step.
std::string plan_step_line(const PlanStep& step);

// The whole plan with its statuses, for the event stream.
events::PlanPosted plan_posted_event(const std::vector<PlanStep>& steps);

}  // namespace tolvar::agent::plan
