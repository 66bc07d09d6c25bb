/*
 * Adapts the team's review seats to the critic interface that the pipeline runs. A review passes
 * the artifacts to the wrapped seat along with a judge, and the seat calls that judge back with
 * its prompts to get a verdict from the runtime. The judge lives only as long as one review, while
 * the seats are shared and const.
 */
#include "agent/pipeline/team_seats.hpp"

#include <string>
#include <utility>

#include "agent/pipeline/blocks.hpp"
#include "agent/team/critic_seats.hpp"
#include "agent/team/roster.hpp"
#include "agent/team/seat_labels.hpp"

namespace tolvar::agent::pipeline {
namespace {

// One advisory call on the seat's runtime; a seat without a runtime is not reviewed.
class RuntimeJudge final : public team::CriticJudge {
 public:
  explicit RuntimeJudge(const ForkConsult& consult) : consult_(consult) {}

  team::RoleVerdict judge(std::string_view role, std::string_view system_prompt, std::string user_prompt,
                          std::stop_token stop) const override {
    const runtime::Runtime* runtime = consult_.runtime();
    // Without a runtime the seat still returns a verdict under its own role, so the list keeps one
    // entry per seat.
    if (runtime == nullptr) return team::not_reviewed_verdict(std::string(role), state::NotReviewedReason::NoBase);
    return judge_with_runtime(consult_.runner(), *runtime, role, system_prompt, std::move(user_prompt), stop);
  }

 private:
  // Held by reference, so the judge must not outlive the review call that supplied the consult.
  const ForkConsult& consult_;
};

// The unqualified base is the pipeline's `RoleCritic`; the wrapped `team::RoleCritic` is a
// separate interface.
class TeamSeatCritic final : public RoleCritic {
 public:
  explicit TeamSeatCritic(std::shared_ptr<const team::RoleCritic> seat) : seat_(std::move(seat)) {}

  std::string name() const override { return std::string(seat_->name()); }

  team::RoleVerdict review(const ForkConsult& consult, const CriticArtifacts& artifacts,
                           std::stop_token stop) const override {
    // Filled by position, so the order here must follow the members of `team::CriticArtifacts`.
    const team::CriticArtifacts borrowed{artifacts.requirement, artifacts.prd,      artifacts.architecture,
                                         artifacts.uiux,        artifacts.code,     artifacts.qa_floor,
                                         artifacts.security_floor};
    // The judge is a temporary that ends with this statement; a seat may use it during the call
    // but must not keep it.
    return seat_->review(borrowed, RuntimeJudge(consult), std::move(stop));
  }

 private:
  std::shared_ptr<const team::RoleCritic> seat_;
};

}  // namespace

// The seat must not be null, as the wrapper calls it without a check.
std::shared_ptr<const RoleCritic> as_pipeline_critic(std::shared_ptr<const team::RoleCritic> seat) {
  return std::make_shared<const TeamSeatCritic>(std::move(seat));
}

CriticSeats review_team_seats(state::ReviewNode node, std::string_view requirement,
                              const std::filesystem::path& project_root) {
  CriticSeats seats;
  // Taken by non-const reference so each unique pointer can be moved into shared ownership; the
  // assembled order is kept, and verdicts follow it.
  for (std::unique_ptr<team::RoleCritic>& seat : team::assemble_review_team(node, requirement, project_root))
    seats.push_back(as_pipeline_critic(std::move(seat)));
  return seats;
}

std::shared_ptr<const RoleCritic> builtin_seat_critic(std::string_view label) {
  const std::optional<plan::Seat> seat = team::resolve_seat_label(label);
  // An unknown label gives a null pointer, which the caller has to test before use.
  if (!seat) return nullptr;
  return as_pipeline_critic(team::make_seat_critic(*seat));
}

}  // namespace tolvar::agent::pipeline
