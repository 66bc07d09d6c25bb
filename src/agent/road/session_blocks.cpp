/*
 * Runs the pipeline block by block, taking the run lock anew for each. A pause under the `auto`
 * tier picks the next start phase; any other outcome or tier returns at once.
 */
#include "agent/road/session_blocks.hpp"

#include "agent/pipeline/blocks.hpp"
#include "agent/state/run_lock.hpp"
#include "core/error.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::road {

BlockOutcome run_session_blocks(const ContinuousPipeline& pipeline, const pipeline::AgentRunner& runner,
                                state::Phase start, state::TrustMode tier,
                                const std::function<void(std::string)>& notice) {
  BlockOutcome outcome = block_outcome::LaneFinished{};
  for (int block = 1; block <= kMaxSessionBlocks; ++block) {
    std::optional<state::RunLock> lock;
    try {
      lock.emplace(state::acquire_run_lock(runner.project_root));
    } catch (...) {
      rethrow_with_context("continuous run block failed");
    }
    // Later blocks start at Spec or Backend, so this happens at most once per call.
    if (start == state::Phase::Research) pipeline::note_branch_isolated(runner);
    outcome = pipeline(runner, start);
    // Let go before the next pass, which takes the lock again; if the pipeline throws, unwinding
    // destroys it instead.
    lock.reset();

    const auto* paused = std::get_if<block_outcome::Paused>(&outcome);
    if (!paused || tier != state::TrustMode::Auto) return outcome;
    // The last block's pause is returned as it is: the run waits at that gate.
    if (block == kMaxSessionBlocks) return outcome;
    if (notice) notice(i18n::t_args("continuous.auto_gate_resumed", {state::gate_name(paused->gate)}));
    // Any gate other than DocsConfirm leads to Backend.
    start = paused->gate == state::Gate::DocsConfirm ? state::Phase::Spec : state::Phase::Backend;
  }
  return outcome;
}

}  // namespace tolvar::agent::road
