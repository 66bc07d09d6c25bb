#pragma once

// The session block loop: the pipeline on a run's base session, block by
// block, from one pause to the next, each block under the run lock.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "agent/pipeline/runner.hpp"
#include "agent/quality/gate_verdict.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/trust_mode.hpp"

namespace tolvar::agent::road {

// How a run of session blocks ended.
namespace block_outcome {
struct Paused {
  state::Gate gate = state::Gate::DocsConfirm;
};
struct LaneFinished {
  std::optional<quality::GateVerdict> quality{};  // what the lane's quality gate came to, when it had one
};
struct Stopped {
  std::string reason;
};
// The plan tier met a phase that writes code: the run stays where it was.
struct PlanSkipped {};
}  // namespace block_outcome
using BlockOutcome = std::variant<block_outcome::Paused, block_outcome::LaneFinished, block_outcome::Stopped,
                                  block_outcome::PlanSkipped>;

// One block of the pipeline on the base session, from `start` to its next
// pause, the end of its lane or a stop.
using ContinuousPipeline = std::function<BlockOutcome(const pipeline::AgentRunner& runner, state::Phase start)>;

inline constexpr int kMaxSessionBlocks = 6;

// At most six blocks, each under the run lock; with the `auto` tier a pause
// is approved (the line "[auto] gate … auto-approved — resuming." goes to
// `notice`) and the next block starts at `spec` or `backend`. After the sixth
// block its outcome is returned as it came (a pause stays a pause). Throws
// "continuous run block failed" when the lock cannot be taken.
BlockOutcome run_session_blocks(const ContinuousPipeline& pipeline, const pipeline::AgentRunner& runner,
                                state::Phase start, state::TrustMode tier,
                                const std::function<void(std::string)>& notice);

}  // namespace tolvar::agent::road
