#pragma once

// The automatic approvals of the `auto` tier on the single-shot pipeline.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "agent/pipeline/runner.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::road {

// While the current outcome waits at a gate, at most `max_approvals` times
// and only while less than `budget_secs` have passed since `started`, the
// gate is approved and the next block's outcome replaces the current one.
// Over budget, `notice` gets the budget line naming the gate and the run
// stays paused there.
struct AutoApprovals {
  std::chrono::steady_clock::time_point started;
  std::uint64_t budget_secs = 0;
  int max_approvals = 8;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};
pipeline::PipelineOutcome approve_gates_automatically(
    pipeline::PipelineOutcome current, const AutoApprovals& limits,
    const std::function<pipeline::PipelineOutcome(state::Gate)>& approve,
    const std::function<void(std::string)>& notice);

// "[warn] 本次自动运行已超出运行时间预算(约 {} 分钟),停在当前 gate({})。…".
std::string auto_budget_notice(std::uint64_t budget_secs, state::Gate gate);

}  // namespace tolvar::agent::road
