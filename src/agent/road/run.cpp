#include "agent/road/run.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include "agent/director/goal_run.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/phases/firmware.hpp"
#include "agent/phases/personas.hpp"
#include "agent/phases/request_classify.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/road/auto_approvals.hpp"
#include "agent/road/endings.hpp"
#include "agent/road/mode_word.hpp"
#include "agent/road/outcome.hpp"
#include "agent/road/road.hpp"
#include "agent/road/session_drive.hpp"
#include "agent/road/user_edits.hpp"
#include "agent/state/config.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/usage_log.hpp"
#include "agent/verify/npm_audit_once.hpp"
#include "core/error.hpp"
#include "core/switches.hpp"
#include "core/text.hpp"
#include "host/session/open.hpp"
#include "i18n/catalog.hpp"
#include "platform/ending_signals.hpp"

namespace tolvar::agent::road {

namespace fs = std::filesystem;
using pipeline::AgentRunner;
using pipeline::PipelineOutcome;
using state::Gate;
using state::Phase;
using state::TrustMode;

namespace {

constexpr std::string_view kContinuousNoteMark = "continuous session";

bool is_base_id(std::string_view id) { return id == "claude-code" || id == "codex" || id == "opencode"; }

// The first block goes on past the gates the `auto` tier approves, within
// the run's time budget counted from `started`.
PipelineOutcome past_gates_automatically(const AgentRunner& runner, PipelineOutcome first, bool live,
                                         std::chrono::steady_clock::time_point started) {
  AutoApprovals limits;
  limits.started = started;
  limits.budget_secs = phases::run_budget_secs();
  return approve_gates_automatically(
      std::move(first), limits, [&](Gate gate) { return pipeline::run_gates_auto(runner, gate, live, platform::ending_stop()); },
      [&](std::string line) { runner.say(std::move(line)); });
}

// A road on a session has the version told by it; a single-shot road probes for it.
BasePreparation preparation_for(Road path) {
  BasePreparation how;
  if (path == Road::Director || path == Road::Continuous) how.version_report = host::VersionReport::BySession;
  return how;
}

// Before a road falls back from a session that did not open: a base no
// probe has run on yet is refused here if it cannot even print its version.
void refuse_unhealthy_fallback(const PreparedBase& base, std::string_view backend) {
  if (base.probed) return;
  if (std::optional<std::string> refusal = refusal_after_all(*base.driver, backend)) throw Error(std::move(*refusal));
}

// A live session for the run, or none (told on `err`) when it cannot be
// opened: the road then falls back to the single-shot pipeline.
std::unique_ptr<host::session::BaseSession> open_run_session(const std::optional<std::string>& firmware,
                                                             const std::string& backend, const fs::path& root,
                                                             const std::string& model, bool auto_approve,
                                                             RoadStreams io) {
  std::unique_ptr<host::session::BaseSession> session;
  try {
    session = host::session::session_for(firmware, backend, root, model, auto_approve);
  } catch (const host::session::SessionError& error) {
    io.err << i18n::t_args("continuous.session_unavailable", {error.what()}) << "\n";
  }
  if (session) io.out << i18n::t_args("continuous.session_active", {backend}) << "\n";
  return session;
}

// The director build on one long-lived session: the base's own plan driven
// step by step over the team, or one end-to-end turn with fix rounds.
RoadEnd director_road(AgentRunner runner, std::string label, host::session::BaseSession& session,
                      const phases::RoutePlan& route, const std::optional<std::string>& firmware, RoadStreams io,
                      const EventFormat& format) {
  std::string goal_text = director::with_firmware(
      firmware, runner.backend,
      phases::director_build_directive(runner.requirement, quality::classify_requirement_scale(runner.requirement)));

  io.out.flush();
  auto pump = spawn_event_pump(runner, io.err, format);
  std::optional<state::RunOutcome> ending;
  std::exception_ptr failure;
  try {
    const director::DirectorBuildOutcome built = keeping_user_edits(
        runner.project_root, [&](std::string line) { runner.say(std::move(line)); },
        [&] { return director::run_director_build(session, runner, route, std::move(goal_text)); });
    session.end();
    // The session is over before the build is judged: the finishing never calls the base.
    ending = end_director_build(runner, route, built);
  } catch (...) {
    failure = std::current_exception();
  }
  session.end();
  runner.events = events::EventSink();
  pump->finish();
  if (failure) std::rethrow_exception(failure);
  return RoadEnd{runner.project_root, std::move(label), road_end::Director{std::move(*ending)}};
}

// The pipeline in blocks on one long-lived session, from `start`. The
// runner carries only the run's context, state records and events: the base
// work goes through the session.
RoadEnd session_road(AgentRunner runner, std::string label, host::session::BaseSession& session, Phase start,
                     const std::optional<SessionResume>& resume, RoadStreams io, const EventFormat& format) {
  const fs::path root = runner.project_root;
  std::string requirement = runner.requirement;
  const TrustMode tier = runner.trust;
  io.out.flush();
  // The pump has printed its last line when the drive returns: the kept
  // copies are told after it.
  SessionRunEnd end = keeping_user_edits(root, [&](std::string line) { io.err << line << "\n"; }, [&] {
    return drive_session_pipeline(std::move(runner), session, start, tier, io.err, format, resume);
  });
  return RoadEnd{root, std::move(label),
                 road_end::Blocks{std::move(end.outcome), std::move(end.ending), std::move(requirement)}};
}

// The single-shot pipeline of a new run on the offline runtime or the base's driver.
RoadEnd single_shot_road(AgentRunner runner, std::string label, bool live, RoadStreams io,
                         const EventFormat& format) {
  const bool automatic = runner.trust == TrustMode::Auto;
  const std::string_view failure = automatic ? "pipeline failure" : "clarify phase failure";
  // The lock comes before the first state is written: a second starter on a
  // busy workspace fails here and leaves the running run's state untouched.
  // The blocks take the lock over from this process.
  std::optional<state::RunLock> lock;
  try {
    lock.emplace(state::acquire_run_lock(runner.project_root));
  } catch (...) {
    rethrow_with_context(std::string(failure));
  }
  try {
    pipeline::init_workflow_state(runner);
  } catch (...) {
    rethrow_with_context("failed to start agent");
  }

  io.out.flush();
  auto pump = spawn_event_pump(runner, io.err, format, EventStyle{.gates_approved_automatically = automatic});
  const PipelineOutcome outcome =
      keeping_user_edits(runner.project_root, [&](std::string line) { runner.say(std::move(line)); }, [&] {
        try {
          const auto started = std::chrono::steady_clock::now();
          // A signal that ends tolvar stops the run; the session of the
          // base's turn then ends as after any stop, its commits imported.
          PipelineOutcome first = pipeline::run_clarify(runner, live, platform::ending_stop());
          return automatic ? past_gates_automatically(runner, std::move(first), live, started) : first;
        } catch (...) {
          rethrow_with_context(std::string(failure));
        }
      });
  lock.reset();
  runner.events = events::EventSink();
  pump->finish();

  std::optional<state::RunOutcome> ending = pipeline_outcome(outcome, live);
  return RoadEnd{runner.project_root, std::move(label),
                 road_end::Runner{outcome, std::move(ending), quality::resolve_slug(runner)}};
}

// The light track of `quick`.
RoadEnd light_road(AgentRunner runner, std::string label, bool live, RoadStreams io, const EventFormat& format) {
  const fs::path root = runner.project_root;
  // The lock comes before the first state is written, so a quick started
  // beside a live run leaves that run's state alone. The light body takes
  // the lock over from this process.
  std::optional<state::RunLock> lock;
  try {
    lock.emplace(state::acquire_run_lock(root));
  } catch (...) {
    rethrow_with_context("light run failure");
  }
  try {
    pipeline::init_workflow_state(runner);
  } catch (...) {
    rethrow_with_context("failed to start agent");
  }

  io.out.flush();
  auto pump = spawn_event_pump(runner, io.err, format);
  PipelineOutcome outcome;
  try {
    outcome = keeping_user_edits(root, [&](std::string line) { runner.say(std::move(line)); },
                                 [&] { return pipeline::run_light(runner, live); });
  } catch (...) {
    rethrow_with_context("light run failure");
  }
  lock.reset();
  runner.events = events::EventSink();
  pump->finish();
  // The light lane ends at its quality gate; with no gate there is no build to judge.
  std::optional<state::RunOutcome> ending;
  if (outcome.quality) ending = gate_outcome(*outcome.quality, live);
  return RoadEnd{root, std::move(label), road_end::Light{std::move(outcome), std::move(ending)}};
}

pipeline::RunnerConfig start_config(const StartRequest& request, TrustMode tier) {
  pipeline::RunnerConfig config;
  config.project_root = request.root;
  config.requirement = request.text;
  config.slug = request.slug;
  config.backend = request.backend.value_or("");
  config.trust = tier;
  config.strict_coverage = phases::strict_coverage_enabled();
  config.surface = pipeline::Surface::CommandLine;
  return config;
}

RoadEnd start_light(const StartRequest& request, pipeline::RunnerConfig config, RoadStreams io,
                    const RoadSurface& surface) {
  if (!request.backend) {
    std::string label = i18n::t_args("run_line.label_lightweight", {i18n::t("run_line.label_offline_short")});
    return light_road(pipeline::new_runner(std::move(config)), std::move(label), false, io, surface.format_event);
  }
  PreparedBase base = prepare_base_driver(*request.backend, request.root, BasePreparation{}, io, surface.base);
  std::string label = i18n::t_args("run_line.label_lightweight", {base.label});
  return light_road(pipeline::new_runner(std::move(base.driver), std::move(config)), std::move(label), true, io,
                    surface.format_event);
}

RoadEnd start_full(const StartRequest& request, pipeline::RunnerConfig config, RoadStreams io,
                   const RoadSurface& surface) {
  if (!request.backend) {
    return single_shot_road(pipeline::new_runner(std::move(config)), std::string(offline_label()), false, io,
                            surface.format_event);
  }
  const std::string backend = *request.backend;
  const fs::path& root = request.root;
  const Road path = choose_road({.has_base = true,
                                 .legacy_pipeline = switches::legacy_pipeline_enabled(),
                                 .continuous_mode = switches::continuous_enabled(),
                                 .continuous_flag = request.continuous});
  PreparedBase base = prepare_base_driver(backend, root, preparation_for(path), io, surface.base);
  const bool auto_approve = config.trust == TrustMode::Auto;

  if (path == Road::Director) {
    const phases::RoutePlan route = phases::classify_request_scope(config.requirement);
    std::optional<std::string> firmware = phases::compose_firmware(root, config.requirement, route);
    if (text::trim(*firmware).empty()) firmware.reset();
    if (auto session = open_run_session(firmware, backend, root, config.model, auto_approve, io)) {
      return director_road(pipeline::new_runner(std::move(base.driver), std::move(config)), std::move(base.label),
                           *session, route, firmware, io, surface.format_event);
    }
  } else if (path == Road::Continuous) {
    if (auto session = open_run_session(std::nullopt, backend, root, config.model, auto_approve, io)) {
      return session_road(pipeline::new_runner(std::move(config)), std::move(base.label), *session, Phase::Research,
                          std::nullopt, io, surface.format_event);
    }
  }
  refuse_unhealthy_fallback(base, backend);
  return single_shot_road(pipeline::new_runner(std::move(base.driver), std::move(config)), std::move(base.label),
                          true, io, surface.format_event);
}

// --- a recorded run ---------------------------------------------------------------

PipelineOutcome run_selected_block(const AgentRunner& runner, const ResumeRequest& request, bool live) {
  if (!request.revise) {
    PipelineOutcome first = pipeline::run_gates_auto(runner, request.gate, live);
    if (request.trust != TrustMode::Auto) return first;
    // Counted from the end of the block just approved.
    return past_gates_automatically(runner, std::move(first), live, std::chrono::steady_clock::now());
  }
  switch (request.gate) {
    case Gate::Clarify:
      return pipeline::run_clarify(runner, live);
    case Gate::DocsConfirm:
      return pipeline::run_intake_plan(runner, std::nullopt, live);
    case Gate::PreviewConfirm:
      return pipeline::run_spec_to_preview(runner, live);
  }
  throw Error("unknown gate");
}

// Puts the loaded state back when the failed block left the fresh state that
// was written for it unchanged: the run then still waits at its gate.
void restore_untouched_state(const fs::path& root, const state::WorkflowState& written,
                             const state::WorkflowState& loaded) {
  try {
    const auto current = state::read_workflow_state(root);
    if (current && *current == written) state::save_workflow_state(root, loaded);
  } catch (...) {
    // The block's own error is the one to report.
  }
}

// The per-phase runner path (with a driver) or the offline path.
RoadEnd runner_block_road(AgentRunner runner, const ResumeRequest& request, std::string label, bool live,
                          RoadStreams io, const EventFormat& format) {
  std::optional<state::RunLock> lock;
  std::optional<state::WorkflowState> written;
  try {
    lock.emplace(state::acquire_run_lock(runner.project_root));
  } catch (...) {
    rethrow_with_context("pipeline failure");
  }
  try {
    written = pipeline::resume_workflow_state(runner, request.state, request.gate, request.revise);
  } catch (...) {
    rethrow_with_context("failed to start agent");
  }

  io.out.flush();
  auto pump = spawn_event_pump(runner, io.err, format,
                               EventStyle{.gates_approved_automatically = request.trust == TrustMode::Auto});
  PipelineOutcome outcome;
  try {
    outcome = keeping_user_edits(runner.project_root, [&](std::string line) { runner.say(std::move(line)); },
                                 [&] { return run_selected_block(runner, request, live); });
  } catch (...) {
    restore_untouched_state(runner.project_root, *written, request.state);
    rethrow_with_context("pipeline failure");
  }
  lock.reset();
  runner.events = events::EventSink();
  pump->finish();
  std::optional<state::RunOutcome> ending = pipeline_outcome(outcome, live);
  return RoadEnd{runner.project_root, std::move(label),
                 road_end::Runner{std::move(outcome), std::move(ending), quality::resolve_slug(runner)}};
}

}  // namespace

RoadEnd start_run(const StartRequest& request, RoadStreams io, const RoadSurface& surface) {
  if (!may_replace_paused_run(request.root, request.restart_command, surface.paused, io)) {
    return RoadEnd{request.root, {}, road_end::Declined{}};
  }
  model_provider_notice(state::load_project_config(request.root), io.err);
  // One build's npm audits: the gate's and the delivery's scans of one lock
  // share one; a signal that stops the build ends them.
  const verify::NpmAuditScope audits(platform::ending_stop());
  // Every lane's build on a base gets its line of prompt bytes. Made before
  // the base is: written after every session of the build ended.
  std::optional<state::BuildPromptBytes> prompt_bytes;
  if (request.backend) prompt_bytes.emplace(*request.backend);
  pipeline::RunnerConfig config = start_config(request, trust_tier_of_mode(request.mode, io.err));
  if (request.lane == Lane::Light) return start_light(request, std::move(config), io, surface);
  return start_full(request, std::move(config), io, surface);
}

RoadEnd resume_run(const ResumeRequest& request, RoadStreams io, const RoadSurface& surface) {
  const state::WorkflowState& recorded = request.state;
  const verify::NpmAuditScope audits(platform::ending_stop());
  pipeline::RunnerConfig config;
  config.project_root = request.project_root;
  config.slug = recorded.slug.empty() ? request.fallback_slug : recorded.slug;
  config.requirement =
      request.requirement_override ? *request.requirement_override : recorded_requirement(recorded.requirement);
  std::optional<std::string> backend = request.backend;
  if (!backend && !recorded.backend.empty()) backend = recorded.backend;
  config.backend = backend.value_or("");
  config.strict_coverage = phases::strict_coverage_enabled();
  config.trust = request.trust;
  config.surface = pipeline::Surface::CommandLine;

  if (!backend) {
    return runner_block_road(pipeline::new_runner(std::move(config)), request, std::string(offline_label()), false,
                             io, surface.format_event);
  }
  if (!is_base_id(*backend)) throw Error(i18n::t_args("cmd_error.unknown_backend_in_state", {*backend}));

  // Made before the base is: written after every session of the build ended.
  const state::BuildPromptBytes prompt_bytes(*backend);
  // A run the continuous session was driving resumes on a new session.
  const bool session_run = !request.revise && recorded.note.find(kContinuousNoteMark) != std::string::npos &&
                           request.gate != Gate::Clarify && switches::continuous_enabled();
  BasePreparation how = kRecordedRunPreparation;
  if (session_run) how.version_report = host::VersionReport::BySession;
  PreparedBase base = prepare_base_driver(*backend, request.project_root, how, io, surface.base);
  if (session_run) {
    if (auto session = open_run_session(std::nullopt, *backend, request.project_root, config.model, false, io)) {
      const Phase start = request.gate == Gate::DocsConfirm ? Phase::Spec : Phase::Backend;
      return session_road(pipeline::new_runner(std::move(config)), std::move(base.label), *session, start,
                          SessionResume{.recorded = recorded, .gate = request.gate}, io, surface.format_event);
    }
  }
  refuse_unhealthy_fallback(base, *backend);
  return runner_block_road(pipeline::new_runner(std::move(base.driver), std::move(config)), request,
                           std::move(base.label), true, io, surface.format_event);
}

std::string recorded_requirement(std::string_view text) {
  if (text::trim(text).empty()) {
    throw Error(std::string(i18n::t("cmd_error.no_requirement")));
  }
  return std::string(text);
}

}  // namespace tolvar::agent::road
