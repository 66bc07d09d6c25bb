#pragma once

// One bounded attempt per schedule to route around a blocked step whose
// dependents can never become ready: a read-only consult asks the base for a
// small replacement sub-plan, which is spliced into the plan under the same
// normalisation as a freshly synthesised plan. Every failure leaves the plan
// untouched; the schedule then goes on and its end cascade blocks the
// stranded steps.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan/plan.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// The system text of the re-plan consult.
extern const std::string_view kReplanSystem;

// Asks a read-only consult for one JSON object: the object's text, or none
// when no answer came.
using ReplanConsult = std::function<std::optional<std::string>(std::string_view system, std::string user)>;

// The step that blocked, as the scheduler saw it.
struct BlockedStep {
  std::string id;
  std::string title;
  std::vector<std::string> gaps;  // its typed gap evidence; may be empty
};

// The consult message: the blocked step, why it blocked, the stranded steps
// (ids in plan order) and the goal.
std::string replan_message(const plan::Plan& plan, const BlockedStep& blocked,
                           const std::vector<std::string>& stranded, std::string_view goal);

// The re-plan on a read-only fork of the run's session (opened and closed
// around the one consult).
void replan_around_blocked_step(const session::SessionRun& run, plan::Plan& plan, const BlockedStep& blocked,
                                bool& replan_used);

// The same with the consult given. Does nothing once `replan_used` is set or
// when no pending step is stranded behind the blocked one (the flag then
// stays unset for a later blocked step); otherwise spends the flag, and past
// the run deadline stops there.
void replan_around_blocked_step(const session::SessionRun& run, plan::Plan& plan, const BlockedStep& blocked,
                                bool& replan_used, const ReplanConsult& consult);

}  // namespace tolvar::agent::director
