#include "agent/road/block_road.hpp"

#include <exception>
#include <sstream>
#include <utility>
#include <variant>

#include "agent/continuous/pipeline.hpp"
#include "agent/phases/request_classify.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/worker_errors.hpp"
#include "agent/road/endings.hpp"
#include "agent/road/outcome.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/usage_log.hpp"
#include "agent/verify/npm_audit_once.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "host/session/open.hpp"
#include "i18n/catalog.hpp"
#include "platform/clock.hpp"

namespace tolvar::agent::road {

namespace {

namespace fs = std::filesystem;
using state::Phase;

void report_aborted(const events::EventSink& sink, std::string_view reason, std::stop_token stop) {
  if (!stop.stop_requested()) sink.emit(events::block_aborted_log(reason));
}

// Each line the road wrote, as a log line of the surface.
void send_lines(const events::EventSink& sink, const std::string& text) {
  text::for_each_line(text, [&sink](std::string_view line) {
    if (!text::trim(line).empty()) sink.emit(events::Log{std::string(line)});
  });
}

// The base made ready as the command line's road makes it, its lines sent;
// or, when it is unknown, missing, unhealthy or cannot answer, why not.
struct PreparedOrNot {
  std::unique_ptr<host::HostDriver> driver;
  std::string failure;
  bool probed = true;  // PreparedBase::probed
};

// `recorded_run`: the block carries on a recorded run, which is told in
// `continue`'s words. `report`: whether a session opened next tells the version.
PreparedOrNot prepare_for_block(const std::string& backend, const fs::path& root, bool recorded_run,
                                host::VersionReport report, const BlockSurface& surface, std::stop_token stop) {
  BasePreparation how = recorded_run ? kRecordedRunPreparation : BasePreparation{};
  how.version_report = report;
  std::ostringstream out;
  std::ostringstream err;
  PreparedOrNot prepared;
  try {
    PreparedBase base = prepare_base_driver(backend, root, how, RoadStreams{out, err}, surface.base, stop);
    prepared.driver = std::move(base.driver);
    prepared.probed = base.probed;
  } catch (const std::exception& error) {
    prepared.failure = pipeline::error_display_text(error);
  }
  if (!stop.stop_requested()) {
    send_lines(surface.events, out.str());
    send_lines(surface.events, err.str());
  }
  return prepared;
}

// The prepared base, or none, told as the block's one aborted line.
std::unique_ptr<host::HostDriver> prepared_base(const std::string& backend, const fs::path& root, bool recorded_run,
                                                const BlockSurface& surface, std::stop_token stop) {
  PreparedOrNot prepared = prepare_for_block(backend, root, recorded_run, host::VersionReport::ByProbe, surface, stop);
  if (!prepared.driver) report_aborted(surface.events, prepared.failure, stop);
  return std::move(prepared.driver);
}

// Why a session did not open, for a block that has no other road: a base no
// probe has run on yet that cannot even print its version is told in the
// words a probed start uses; any other in the session's own.
std::string session_failure(const PreparedOrNot& prepared, const std::string& backend, const std::exception& error,
                            std::stop_token stop) {
  if (!prepared.probed)
    if (std::optional<std::string> refusal = refusal_after_all(*prepared.driver, backend, stop)) return *refusal;
  return i18n::t_args("continuous.tui_session_unavailable", {error.what()});
}

bool carries_recorded_run(const pipeline::Block& block) {
  return std::holds_alternative<pipeline::block::AfterGate>(block) ||
         std::holds_alternative<pipeline::block::Redo>(block);
}

void end_session(std::unique_ptr<host::session::BaseSession> session) {
  if (!session) return;
  try {
    session->end();
  } catch (...) {
    // The session goes either way; its bounded shutdown already did what it could.
  }
}

struct TakenSession {
  std::unique_ptr<host::session::BaseSession> session;
  runtime::SharedPromptTally prompts;
};

TakenSession take_parked(ParkedSession& parked) {
  std::lock_guard lock(parked.mutex);
  if (!parked.session) return {};
  return {std::move(parked.session), std::move(parked.prompts)};
}

// A new session on a freshly prepared base; none (told as the block's
// aborted line) when the base or its session is not there.
std::unique_ptr<host::session::BaseSession> session_for_block(const pipeline::RunnerConfig& config, Phase start,
                                                              const BlockSurface& surface, const SessionOpener& open,
                                                              std::stop_token stop) {
  PreparedOrNot prepared = prepare_for_block(config.backend, config.project_root, start != Phase::Research,
                                             host::VersionReport::BySession, surface, stop);
  if (!prepared.driver) {
    report_aborted(surface.events, prepared.failure, stop);
    return nullptr;
  }
  try {
    return open(config.backend, config.project_root, config.model, config.trust == state::TrustMode::Auto);
  } catch (const std::exception& error) {
    report_aborted(surface.events, session_failure(prepared, config.backend, error, stop), stop);
  }
  return nullptr;
}

}  // namespace

std::optional<state::RunOutcome> phase_block_ending(const pipeline::PipelineOutcome& outcome,
                                                    const pipeline::Block& block, bool on_base) {
  const bool ends_at_its_gate = std::holds_alternative<pipeline::block::Light>(block) ||
                                std::holds_alternative<pipeline::block::Redo>(block);
  if (ends_at_its_gate) {
    if (!outcome.quality || outcome.gate) return std::nullopt;
    return gate_outcome(*outcome.quality, on_base);
  }
  return pipeline_outcome(outcome, on_base);
}

void run_phase_block(PhaseBlockRequest request, const BlockSurface& surface, std::stop_token stop) {
  // The block's npm audits are shared by its scans and end with its stop.
  const verify::NpmAuditScope audits(stop);
  std::optional<std::string> backend;
  if (!request.config.backend.empty()) backend = request.config.backend;
  // Made before the base is: written after the block's drivers are gone.
  std::optional<state::BuildPromptBytes> prompt_bytes;
  if (backend) prompt_bytes.emplace(*backend);
  std::unique_ptr<runtime::Runtime> prepared;
  if (backend) {
    prepared = prepared_base(*backend, request.config.project_root, carries_recorded_run(request.block), surface, stop);
    if (!prepared) return;
  }
  const pipeline::BrainBuilder build = [&prepared](const std::optional<std::string>& id,
                                                   const fs::path& root) -> std::unique_ptr<runtime::Runtime> {
    if (prepared) return std::move(prepared);
    return pipeline::default_brain_builder()(id, root);
  };
  const std::optional<pipeline::PipelineOutcome> outcome =
      pipeline::run_pipeline(std::move(request.config), backend, surface.events, request.block, stop, build);
  if (!outcome || stop.stop_requested()) return;
  if (auto ending = phase_block_ending(*outcome, request.block, backend.has_value())) {
    surface.events.emit(events::RunEnded{std::move(*ending)});
  }
}

SessionOpener default_session_opener() {
  return [](const std::string& backend, const fs::path& root, const std::string& model, bool auto_approve) {
    return host::session::session_for(std::nullopt, backend, root, model, auto_approve);
  };
}

void run_session_block(SessionBlockRequest request, ParkedSession& parked, const BlockSurface& surface,
                       const SessionOpener& open, std::stop_token stop) {
  const verify::NpmAuditScope audits(stop);
  const events::EventSink& sink = surface.events;
  TakenSession taken = take_parked(parked);
  // A parked session goes on counting against the tally it was opened
  // under; this stretch's line holds what it sends from now.
  const state::BuildPromptBytes prompt_bytes(request.config.backend, std::move(taken.prompts));
  std::unique_ptr<host::session::BaseSession> session =
      taken.session ? std::move(taken.session) : session_for_block(request.config, request.start, surface, open, stop);
  if (!session) return;
  const std::string backend = request.config.backend;
  pipeline::AgentRunner runner = pipeline::new_runner(std::move(request.config));
  // Once the surface stopped the run, nothing more of it is sent.
  runner.events = events::EventSink([sink, stop](events::EngineEvent event) {
    if (!stop.stop_requested()) sink.emit(std::move(event));
  });

  // The lock comes first, so a run already busy in this workspace keeps its
  // recorded state; it is held until the stretch ends.
  std::optional<state::RunLock> lock;
  try {
    lock.emplace(state::acquire_run_lock(runner.project_root));
  } catch (const std::exception& error) {
    report_aborted(sink, pipeline::localize_worker_error(error, backend), stop);
    end_session(std::move(session));
    return;
  }
  try {
    pipeline::init_workflow_state(runner);
  } catch (const std::exception& error) {
    report_aborted(sink, pipeline::describe_pipeline_start_error(error), stop);
    lock.reset();
    end_session(std::move(session));
    return;
  }
  if (request.start == Phase::Research) pipeline::note_branch_isolated(runner);

  const continuous::ContinuousOutcome outcome =
      continuous::run_continuous_pipeline(runner, *session, request.start, platform::steady_clock(), stop);
  lock.reset();
  if (stop.stop_requested()) return;  // stopped: the session is dropped without a goodbye

  if (std::holds_alternative<continuous::outcome::AtGate>(outcome)) {
    std::lock_guard guard(parked.mutex);
    parked.session = std::move(session);  // a session parked there before is dropped
    parked.prompts = prompt_bytes.tally();
    return;
  }
  if (const auto* stopped = std::get_if<continuous::outcome::HardStop>(&outcome)) {
    report_aborted(sink, stopped->reason, stop);
    end_session(std::move(session));
    return;
  }
  end_session(std::move(session));
  // The session is over before the finishing: it never calls the base.
  if (auto ending = end_continuous_stretch(runner, outcome)) {
    if (!stop.stop_requested()) sink.emit(events::RunEnded{std::move(*ending)});
  }
}

void run_goal_block(director::GoalRunRequest request, const BaseServices& base,
                    const std::function<void(director::GoalTurnResult)>& report, std::stop_token stop) {
  const verify::NpmAuditScope audits(stop);
  const std::string backend = request.context.backend;
  PreparedOrNot prepared;
  // Made before the base is: written once every session of the build ended.
  std::optional<state::BuildPromptBytes> prompt_bytes;
  if (!backend.empty()) prompt_bytes.emplace(backend);
  if (!backend.empty()) {
    prepared = prepare_for_block(backend, request.context.project_root, false, host::VersionReport::BySession,
                                 BlockSurface{base, request.context.events}, stop);
    if (!prepared.driver) {
      if (!stop.stop_requested()) report(director::GoalFailed{std::move(prepared.failure)});
      return;
    }
  }
  director::SessionOpeners openers = director::real_session_openers();
  // A session that does not open on a base no probe has run on yet: one that
  // cannot even print its version is refused in a probed start's words.
  openers.open = [&prepared, &backend, stop, open = std::move(openers.open)](
                     const pipeline::AgentRunner& context, const std::optional<std::string>& firmware,
                     bool auto_approve) {
    try {
      return open(context, firmware, auto_approve);
    } catch (const std::exception&) {
      if (prepared.driver && !prepared.probed)
        if (std::optional<std::string> refusal = refusal_after_all(*prepared.driver, backend, stop))
          throw Error(std::move(*refusal));
      throw;
    }
  };
  // The judging runner: the run's context and sink, without its session.
  pipeline::AgentRunner judge = request.context;
  const phases::RoutePlan route =
      request.route ? *request.route : phases::classify_request_scope(request.context.requirement);
  std::optional<director::GoalFinished> finished;
  director::run_director_goal(
      std::move(request),
      [&](director::GoalTurnResult result) {
        if (const auto* done = std::get_if<director::GoalFinished>(&result)) finished = *done;
        report(std::move(result));
      },
      platform::steady_clock(), openers, stop);
  if (!finished || stop.stop_requested()) return;
  // A chat-sized answer that built nothing is not a run to judge.
  if (route.request_class != phases::RequestClass::Build) return;
  judge.events.emit(events::RunEnded{end_director_goal(judge, route, *finished)});
}

}  // namespace tolvar::agent::road
