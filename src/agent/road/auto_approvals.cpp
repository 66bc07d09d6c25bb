/*
 * Approves gate after gate until an outcome carries none, the rounds run out or the time is spent,
 * then returns the last outcome. The clock is read only between approvals, so a block under way is
 * not cut short.
 */
#include "agent/road/auto_approvals.hpp"

#include "agent/state/next_step.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::road {

// Whole minutes, rounded down: 119 seconds read as 1.
std::string auto_budget_notice(std::uint64_t budget_secs, state::Gate gate) {
  return i18n::t_args("run.auto_over_budget", {std::to_string(budget_secs / 60), state::gate_name(gate),
                                               state::shell_command(state::NextStep::Continue)});
}

pipeline::PipelineOutcome approve_gates_automatically(pipeline::PipelineOutcome current, const AutoApprovals& limits,
                                                      const std::function<pipeline::PipelineOutcome(state::Gate)>& approve,
                                                      const std::function<void(std::string)>& notice) {
  for (int round = 0; round < limits.max_approvals; ++round) {
    if (!current.gate) break;
    const auto elapsed = limits.now() - limits.started;
    // Reaching the budget exactly already counts as over.
    if (elapsed >= std::chrono::seconds(limits.budget_secs)) {
      notice(auto_budget_notice(limits.budget_secs, *current.gate));
      break;
    }
    current = approve(*current.gate);
  }
  return current;
}

}  // namespace tolvar::agent::road
