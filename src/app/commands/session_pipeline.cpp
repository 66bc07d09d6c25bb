/*
 * Drives a run whose blocks share one base session, from the first state written to the ending
 * settled. The state is created or resumed under the run lock, then a pump prints the runner's
 * events while the road calls back into the continuous pipeline for each stretch. The latest
 * pipeline outcome is kept beside the road's own result, because the ending is made from the
 * former. Once the session is handed in, it is ended on success and on a caught failure alike.
 */
#include "app/commands/session_pipeline.hpp"

#include <exception>
#include <optional>
#include <ostream>
#include <utility>
#include <variant>

#include "agent/continuous/pipeline.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/road/endings.hpp"
#include "agent/state/run_lock.hpp"
#include "core/error.hpp"
#include "core/overload.hpp"

namespace tolvar::app::commands {

namespace {

namespace outcome = agent::continuous::outcome;

// Takes its argument by value: the strings are moved out of this copy, so the caller's outcome
// stays whole for `end_continuous_stretch`.
BlockOutcome as_block_outcome(agent::continuous::ContinuousOutcome done) {
  return std::visit(Overload{[](outcome::Completed& completed) -> BlockOutcome {
                               return block_outcome::LaneFinished{std::move(completed.quality)};
                             },
                             [](outcome::AtGate at) -> BlockOutcome { return block_outcome::Paused{at.gate}; },
                             [](outcome::PlanModeSkipped) -> BlockOutcome { return block_outcome::PlanSkipped{}; },
                             [](outcome::HardStop& stop) -> BlockOutcome {
                               return block_outcome::Stopped{std::move(stop.reason)};
                             }},
                    done);
}

}  // namespace

SessionRunEnd drive_session_pipeline(agent::pipeline::AgentRunner runner, host::session::BaseSession& session,
                                    agent::state::Phase start, agent::state::TrustMode tier, std::ostream& err,
                                    const std::optional<SessionResume>& resume) {
  {
    // The first state is written under the run lock, so a run already busy
    // in this workspace keeps its state; the blocks take the lock again.
    std::optional<agent::state::RunLock> lock;
    try {
      lock.emplace(agent::state::acquire_run_lock(runner.project_root));
    } catch (...) {
      session.end();
      rethrow_with_context("continuous run block failed");
    }
    try {
      if (resume) {
        agent::pipeline::resume_workflow_state(runner, resume->recorded, resume->gate, false);
      } else {
        agent::pipeline::init_workflow_state(runner);
      }
    } catch (...) {
      session.end();
      rethrow_with_context("failed to start agent");
    }
  }
  err.flush();
  auto pump =
      spawn_event_pump(runner, err, EventStyle{.gates_approved_automatically = tier == agent::state::TrustMode::Auto});
  // Stays empty when no stretch returned an outcome; the result then carries no ending.
  std::optional<agent::continuous::ContinuousOutcome> last;
  const agent::road::ContinuousPipeline stretch = [&session, &last](const agent::pipeline::AgentRunner& context,
                                                       agent::state::Phase from) {
    last = agent::continuous::run_continuous_pipeline(context, session, from);
    return as_block_outcome(*last);
  };
  std::optional<SessionRunEnd> done;
  std::exception_ptr failure;
  try {
    done = SessionRunEnd{agent::road::run_session_blocks(stretch, runner, start, tier,
                                                         [&err](const std::string& line) { err << line << "\n"; }),
                         std::nullopt};
  } catch (...) {
    // Held back, not thrown on: the session must still end and the pump finish before the caller
    // sees the error.
    failure = std::current_exception();
  }
  session.end();
  // The session is over before the finishing: it never calls the base.
  if (!failure && last) {
    // `done` is set here, since `failure` is empty only when the assignment above went through.
    try {
      done->ending = agent::road::end_continuous_stretch(runner, *last);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Detached only now, as the finishing above still gets the runner with its events attached, and
  // before the pump is told to finish.
  runner.events = agent::events::EventSink();
  pump->finish();
  if (failure) std::rethrow_exception(failure);
  return std::move(*done);
}

}  // namespace tolvar::app::commands
