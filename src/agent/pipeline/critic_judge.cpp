// The pipeline runner's judge for critic seats: one advisory call on the
// worker runtime, read as the seat's verdict and cleaned. A seat that cannot
// be heard (offline runtime, failed or slow call, unreadable reply) accepts
// with nothing to say, so a silent base never blocks a phase.

#include <utility>

#include "agent/phases/team_ledger.hpp"
#include "agent/pipeline/blocks.hpp"

namespace tolvar::agent::pipeline {

namespace {

team::RoleVerdict fail_open_verdict(std::string_view seat) {
  team::RoleVerdict verdict;
  verdict.role = std::string(seat);
  verdict.accepts = true;
  return verdict;
}

}  // namespace

team::RoleVerdict judge_with_runtime(const AgentRunner& runner, const runtime::Runtime& runtime, std::string_view seat,
                                     std::string_view system, std::string user, std::stop_token stop) {
  if (runtime.is_offline()) return fail_open_verdict(seat);
  auto verdict = ask_advisory_json<team::RoleVerdict>(runner, system, std::move(user), stop, &runtime);
  if (!verdict) return fail_open_verdict(seat);
  return phases::normalize_role_verdict(std::move(*verdict), seat);
}

}  // namespace tolvar::agent::pipeline
