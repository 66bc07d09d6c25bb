#pragma once

// Plans the base proposes in reply to a planning turn, turned into plan steps:
// the base's words for kinds, seats and criteria mapped onto the fixed
// enumerations, every step given a seat and a criterion, evidence read
// leniently. Ids and dependencies are kept as written (normalising trims them).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan/plan.hpp"
#include "core/json/codec.hpp"
#include "core/records/brain_step.hpp"

namespace tolvar::agent::plan {

// The object the base is asked to answer with.
struct BrainPlan {
  std::vector<records::BrainStep> steps;
  std::vector<std::string> risks;
  std::vector<std::string> open_questions;

  static constexpr std::string_view json_name = "BrainPlan";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("steps", &BrainPlan::steps), field("risks", &BrainPlan::risks),
                           field("open_questions", &BrainPlan::open_questions));
  }
};

// Reads a reply as one `BrainPlan` (white space around it allowed), else the
// first balanced JSON object in it; none when neither reads.
std::optional<BrainPlan> read_brain_plan(std::string_view reply);

// The steps of a re-plan reply, converted in order; empty when the reply holds
// no readable plan. The reply's risks and open questions are dropped.
std::vector<PlanStep> plan_from_brain_reply(std::string_view reply);

// One proposed step as a pending plan step.
PlanStep plan_step_from_brain_step(records::BrainStep step);

// A seat's id, short name or alias ("pm", "Tech Lead", "sre"…); none otherwise.
std::optional<Seat> parse_seat(std::string_view name);

}  // namespace tolvar::agent::plan
