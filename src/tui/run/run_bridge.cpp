#include "tui/run/run_bridge.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "agent/continuous/pipeline.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/run_control.hpp"
#include "agent/phases/request_classify.hpp"
#include "agent/pipeline/worker_errors.hpp"
#include "agent/road/endings.hpp"
#include "agent/road/outcome.hpp"
#include "agent/state/run_lock.hpp"
#include "host/session/open.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::tui {

namespace {

namespace events = agent::events;
namespace pipeline = agent::pipeline;
using agent::state::Gate;
using agent::state::Phase;

pipeline::Block block_for(std::uint8_t mode, std::uint8_t flag) {
  switch (mode) {
    case 0: return pipeline::block::Initial{};
    case 1: return pipeline::block::Clarify{};
    case 2: return pipeline::block::AfterGate{flag <= 2 ? static_cast<Gate>(flag) : Gate::DocsConfirm};
    case 3: return pipeline::block::Light{};
    default:
      return pipeline::block::Redo{flag <= static_cast<std::uint8_t>(Phase::Delivery) ? static_cast<Phase>(flag)
                                                                                        : Phase::Research};
  }
}

void end_session(std::unique_ptr<host::session::BaseSession> session) {
  if (!session) return;
  try {
    session->end();
  } catch (...) {
    // The session goes either way; its bounded shutdown already did what it could.
  }
}

// A light block and a redone phase end at their quality gate by design;
// every other block ends where the pipeline says.
std::optional<agent::state::RunOutcome> pipeline_block_ending(const pipeline::PipelineOutcome& outcome,
                                                              std::uint8_t mode, bool on_base) {
  constexpr std::uint8_t kLight = 3;
  if (mode >= kLight) {
    if (!outcome.quality || outcome.gate) return std::nullopt;
    return agent::road::gate_outcome(*outcome.quality, on_base);
  }
  return agent::road::pipeline_outcome(outcome, on_base);
}

void report_aborted(const events::EventSink& sink, const std::string& text) { sink.emit(events::block_aborted_log(text)); }

void continuous_block(pipeline::RunnerConfig config, const std::shared_ptr<RunSessionSlot>& slot,
                      const events::EventSink& sink, Phase start, bool auto_approve, const SessionOpener& open,
                      std::stop_token stop) {
  std::unique_ptr<host::session::BaseSession> session;
  {
    std::lock_guard lock(slot->mutex);
    session = std::move(slot->session);
    if (!session) {
      try {
        session = open(config.backend, config.project_root, config.model, auto_approve);
      } catch (const std::exception& error) {
        report_aborted(sink, i18n::t_args("continuous.tui_session_unavailable", {error.what()}));
        return;
      }
    }
  }
  const std::string backend = config.backend;
  pipeline::AgentRunner runner = pipeline::new_runner(std::move(config));
  // Once the loop aborts the run, nothing more of it reaches the UI.
  runner.events = events::EventSink([sink, stop](events::EngineEvent event) {
    if (!stop.stop_requested()) sink.emit(std::move(event));
  });

  // The lock comes first, so a run already busy in this workspace keeps its
  // recorded state; it is held until the stretch ends.
  std::optional<agent::state::RunLock> lock;
  try {
    lock.emplace(agent::state::acquire_run_lock(runner.project_root));
  } catch (const std::exception& error) {
    report_aborted(sink, pipeline::localize_worker_error(error, backend));
    end_session(std::move(session));
    return;
  }
  try {
    pipeline::init_workflow_state(runner);
  } catch (const std::exception& error) {
    report_aborted(sink, pipeline::describe_pipeline_start_error(error));
    lock.reset();
    end_session(std::move(session));
    return;
  }
  if (start == Phase::Research) pipeline::note_branch_isolated(runner);

  agent::continuous::ContinuousOutcome outcome =
      agent::continuous::run_continuous_pipeline(runner, *session, start, platform::steady_clock(), stop);
  lock.reset();
  if (stop.stop_requested()) return;  // aborted: the session is dropped without a goodbye

  namespace outcome_kind = agent::continuous::outcome;
  if (std::holds_alternative<outcome_kind::AtGate>(outcome)) {
    std::lock_guard guard(slot->mutex);
    slot->session = std::move(session);  // a session parked there before is dropped
    return;
  }
  if (auto* stopped = std::get_if<outcome_kind::HardStop>(&outcome)) {
    report_aborted(sink, stopped->reason);
    end_session(std::move(session));
    return;
  }
  end_session(std::move(session));
  // The same finishing and ending record as the command line's road.
  if (auto ending = agent::road::end_continuous_stretch(runner, outcome)) {
    if (!stop.stop_requested()) sink.emit(events::RunEnded{std::move(*ending)});
  }
}

}  // namespace

SessionOpener default_session_opener() {
  return [](const std::string& backend, const std::filesystem::path& root, const std::string& model,
            bool auto_approve) { return host::session::session_for(std::nullopt, backend, root, model, auto_approve); };
}

std::optional<std::string> selected_backend(const App& app) {
  if (!app.backend || app.backend->empty() || *app.backend == "offline") return std::nullopt;
  return app.backend;
}

BackgroundTask spawn_pipeline_runner(pipeline::RunnerConfig config, std::optional<std::string> backend,
                                     events::EventSink events, std::uint8_t mode, std::uint8_t flag,
                                     std::function<void()> on_end) {
  return BackgroundTask::start(
      [config = std::move(config), backend = std::move(backend), events = std::move(events), mode,
       flag](std::stop_token stop) mutable {
        const bool on_base = backend.has_value();
        const std::optional<pipeline::PipelineOutcome> outcome =
            pipeline::run_pipeline(std::move(config), std::move(backend), events, block_for(mode, flag), stop);
        if (!outcome || stop.stop_requested()) return;
        if (auto ending = pipeline_block_ending(*outcome, mode, on_base)) events.emit(events::RunEnded{std::move(*ending)});
      },
      std::move(on_end));
}

BackgroundTask run_pipeline_task(pipeline::RunnerConfig config, std::shared_ptr<RunSessionSlot> slot,
                                 events::EventSink events, Phase start, bool auto_approve,
                                 std::function<void()> on_end, SessionOpener open) {
  return BackgroundTask::start(
      [config = std::move(config), slot = std::move(slot), events = std::move(events), start, auto_approve,
       open = std::move(open)](std::stop_token stop) mutable {
        try {
          continuous_block(std::move(config), slot, events, start, auto_approve, open, stop);
        } catch (const std::exception& error) {
          if (!stop.stop_requested()) report_aborted(events, error.what());
        }
      },
      std::move(on_end));
}

void run_goal_to_its_end(agent::director::GoalRunRequest request,
                         const std::function<void(agent::director::GoalTurnResult)>& report, std::stop_token stop) {
  // The judging runner: the run's context and sink, without its session.
  pipeline::AgentRunner judge = request.context;
  const agent::phases::RoutePlan route =
      request.route ? *request.route : agent::phases::classify_request_scope(request.context.requirement);
  std::optional<agent::director::GoalFinished> finished;
  agent::director::run_director_goal(
      std::move(request),
      [&](agent::director::GoalTurnResult result) {
        if (const auto* done = std::get_if<agent::director::GoalFinished>(&result)) finished = *done;
        report(std::move(result));
      },
      platform::steady_clock(), agent::director::real_session_openers(), stop);
  if (!finished || stop.stop_requested()) return;
  // A chat-sized answer that built nothing is not a run to judge.
  if (route.request_class != agent::phases::RequestClass::Build) return;
  judge.events.emit(events::RunEnded{agent::road::end_director_goal(judge, route, *finished)});
}

}  // namespace tolvar::tui
