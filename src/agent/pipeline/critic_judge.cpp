// The pipeline runner's judge for critic seats: one advisory call on the
// worker runtime, read as the seat's verdict and cleaned. A seat that cannot
// be heard (offline runtime, failed or slow call, unreadable reply) is "not
// reviewed" with the reason: it never blocks a phase, and never passes it.

#include <utility>

#include "agent/phases/team_ledger.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/team/role_verdict.hpp"

namespace tolvar::agent::pipeline {

team::RoleVerdict judge_with_runtime(const AgentRunner& runner, const runtime::Runtime& runtime, std::string_view seat,
                                     std::string_view system, std::string user, std::stop_token stop) {
  if (runtime.is_offline()) return team::not_reviewed_verdict(std::string(seat), state::NotReviewedReason::NoBase);
  auto verdict = ask_advisory_json<team::RoleVerdict>(runner, system, std::move(user), stop, &runtime);
  if (!verdict) return team::not_reviewed_verdict(std::string(seat), state::NotReviewedReason::CallFailed);
  return phases::normalize_role_verdict(std::move(*verdict), seat);
}

}  // namespace tolvar::agent::pipeline
