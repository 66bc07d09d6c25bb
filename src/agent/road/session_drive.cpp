#include "agent/road/session_drive.hpp"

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
#include "platform/clock.hpp"
#include "platform/ending_signals.hpp"

namespace tolvar::agent::road {

namespace {

namespace outcome = continuous::outcome;

BlockOutcome as_block_outcome(continuous::ContinuousOutcome done) {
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

SessionRunEnd drive_session_pipeline(pipeline::AgentRunner runner, host::session::BaseSession& session,
                                    state::Phase start, state::TrustMode tier, std::ostream& err,
                                    const EventFormat& format, const std::optional<SessionResume>& resume) {
  {
    // The first state is written under the run lock, so a run already busy
    // in this workspace keeps its state; the blocks take the lock again.
    std::optional<state::RunLock> lock;
    try {
      lock.emplace(state::acquire_run_lock(runner.project_root));
    } catch (...) {
      session.end();
      rethrow_with_context("continuous run block failed");
    }
    try {
      if (resume) {
        pipeline::resume_workflow_state(runner, resume->recorded, resume->gate, false);
      } else {
        pipeline::init_workflow_state(runner);
      }
    } catch (...) {
      session.end();
      rethrow_with_context("failed to start agent");
    }
  }
  err.flush();
  auto pump = spawn_event_pump(runner, err, format,
                               EventStyle{.gates_approved_automatically = tier == state::TrustMode::Auto});
  std::optional<continuous::ContinuousOutcome> last;
  const ContinuousPipeline stretch = [&session, &last](const pipeline::AgentRunner& context, state::Phase from) {
    // A signal that ends tolvar stops the turn; the session then ends
    // as after any stop, so its commits come in on the way out.
    last = continuous::run_continuous_pipeline(context, session, from, platform::steady_clock(),
                                               platform::ending_stop());
    return as_block_outcome(*last);
  };
  std::optional<SessionRunEnd> done;
  std::exception_ptr failure;
  try {
    done = SessionRunEnd{
        run_session_blocks(stretch, runner, start, tier, [&err](const std::string& line) { err << line << "\n"; }),
        std::nullopt};
  } catch (...) {
    failure = std::current_exception();
  }
  session.end();
  // The session is over before the finishing: it never calls the base.
  if (!failure && last) {
    try {
      done->ending = end_continuous_stretch(runner, *last);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  runner.events = events::EventSink();
  pump->finish();
  if (failure) std::rethrow_exception(failure);
  return std::move(*done);
}

}  // namespace tolvar::agent::road
