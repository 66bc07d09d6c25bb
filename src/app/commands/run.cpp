#include "app/commands/run.hpp"

#include "agent/state/usage_log.hpp"

#include <exception>
#include <optional>
#include <ostream>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "agent/director/goal_run.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/phases/firmware.hpp"
#include "agent/phases/personas.hpp"
#include "agent/phases/request_classify.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/road/endings.hpp"
#include "agent/road/outcome.hpp"
#include "agent/road/road.hpp"
#include "agent/state/config.hpp"
#include "agent/state/gates.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/road/mode_word.hpp"
#include "agent/state/usage_log.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/commands/session_pipeline.hpp"
#include "core/error.hpp"
#include "core/switches.hpp"
#include "core/text.hpp"
#include "host/session/open.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
using agent::pipeline::AgentRunner;
using agent::pipeline::PipelineOutcome;
using agent::state::Gate;
using agent::state::TrustMode;

namespace {

// The director build on one long-lived session: the base's own plan driven
// step by step over the team, or one end-to-end turn with fix rounds.
int run_director_path(AgentRunner runner, std::string_view label, host::session::BaseSession& session,
                      const agent::phases::RoutePlan& route, const std::optional<std::string>& firmware,
                      CommandStreams io) {
  std::string goal_text = agent::director::with_firmware(
      firmware, runner.backend,
      agent::phases::director_build_directive(runner.requirement,
                                              agent::quality::classify_requirement_scale(runner.requirement)));

  io.out.flush();
  auto pump = spawn_event_pump(runner, io.err);
  std::optional<RunOutcome> ending;
  std::exception_ptr failure;
  try {
    const agent::director::DirectorBuildOutcome built = keeping_user_edits(
        runner.project_root, [&](std::string line) { runner.say(std::move(line)); },
        [&] { return agent::director::run_director_build(session, runner, route, std::move(goal_text)); });
    session.end();
    // The session is over before the build is judged: the finishing never calls the base.
    ending = agent::road::end_director_build(runner, route, built);
  } catch (...) {
    failure = std::current_exception();
  }
  session.end();
  runner.events = agent::events::EventSink();
  pump->finish();
  if (failure) std::rethrow_exception(failure);

  if (ending->passed()) io.out << i18n::t("director.run_done") << "\n";
  else if (ending->halted) io.out << i18n::t_args("continuous.hardstop_report", {ending->reason}) << "\n";
  else io.out << "Tolvar — " << agent::road::outcome_headline(*ending) << i18n::t("run_end.full_stop") << "\n";
  io.out << i18n::t_args("run_end.workspace", {runner.project_root.string()}) << "\n"
         << i18n::t_args("run_end.runtime", {label}) << "\n";
  print_outcome_lines(io.out, *ending);
  io.out.flush();
  settle_run(*ending, "run");
  return kExitSuccess;
}

// The nine phases in blocks on one long-lived session. The runner carries
// only the run's context, state records and events: the base work goes
// through the session.
int run_session_pipeline(AgentRunner runner, std::string_view label, host::session::BaseSession& session,
                         CommandStreams io) {
  const fs::path root = runner.project_root;
  const std::string requirement = runner.requirement;
  const agent::state::TrustMode tier = runner.trust;
  io.out.flush();
  // The pump has printed its last line when the drive returns: the kept
  // copies are told after it.
  const SessionRunEnd end = keeping_user_edits(
      root, [&](std::string line) { io.err << line << "\n"; },
      [&] { return drive_session_pipeline(std::move(runner), session, agent::state::Phase::Research, tier, io.err); });
  print_continuous_outcome(io.out, root, label, requirement, end.outcome, end.ending);
  if (end.ending) settle_run(*end.ending, "run");
  return kExitSuccess;
}

PipelineOutcome run_guarded(const AgentRunner& runner, bool live) {
  try {
    return agent::pipeline::run_clarify(runner, live);
  } catch (...) {
    rethrow_with_context("clarify phase failure");
  }
}

PipelineOutcome run_autonomous(const AgentRunner& runner, bool live) {
  try {
    AutoApprovals limits;
    limits.started = std::chrono::steady_clock::now();
    limits.budget_secs = agent::phases::run_budget_secs();
    PipelineOutcome first = agent::pipeline::run_clarify(runner, live);
    return approve_gates_automatically(
        std::move(first), limits,
        [&](Gate gate) { return agent::pipeline::run_gates_auto(runner, gate, live); },
        [&](std::string line) { runner.say(std::move(line)); });
  } catch (...) {
    rethrow_with_context("pipeline failure");
  }
}

// The single-shot pipeline on the offline runtime or the base's driver.
int run_single_shot(AgentRunner runner, std::string_view label, bool live, CommandStreams io) {
  const std::string_view failure = runner.trust == TrustMode::Auto ? "pipeline failure" : "clarify phase failure";
  // The lock comes before the first state is written: a second starter on a
  // busy workspace fails here and leaves the running run's state untouched.
  // The blocks take the lock over from this process.
  std::optional<agent::state::RunLock> lock;
  try {
    lock.emplace(agent::state::acquire_run_lock(runner.project_root));
  } catch (...) {
    rethrow_with_context(std::string(failure));
  }
  try {
    agent::pipeline::init_workflow_state(runner);
  } catch (...) {
    rethrow_with_context("failed to start agent");
  }

  io.out.flush();
  auto pump = spawn_event_pump(runner, io.err, EventStyle{.gates_approved_automatically = runner.trust == TrustMode::Auto});
  const PipelineOutcome outcome =
      keeping_user_edits(runner.project_root, [&](std::string line) { runner.say(std::move(line)); }, [&] {
        return runner.trust == TrustMode::Auto ? run_autonomous(runner, live) : run_guarded(runner, live);
      });
  lock.reset();
  runner.events = agent::events::EventSink();
  pump->finish();

  const std::optional<RunOutcome> ending = agent::road::pipeline_outcome(outcome, live);
  print_runner_report(io.out, runner.project_root, label, outcome, ending, agent::quality::resolve_slug(runner));
  if (ending) settle_run(*ending, "run");
  return kExitSuccess;
}

}  // namespace


std::string restart_command(const cmd::Run& args) {
  return forced_start_command(
      "run", StartWords{args.backend, args.slug, args.mode, args.project_root, args.requirement});
}

int run_pipeline_command(const cmd::Run& args, CommandStreams io, const BaseServices& services) {
  return run_pipeline_command(args, io, services, console_paused_run_policy(args.force));
}

int run_pipeline_command(const cmd::Run& args, CommandStreams io, const BaseServices& services,
                         const PausedRunPolicy& paused) {
  if (text::trim(args.requirement).empty()) {
    throw Error(std::string(i18n::t("run.empty_requirement")));
  }
  const fs::path root = workspace_root(args.project_root);
  if (!may_replace_paused_run(root, restart_command(args), paused, io)) return kExitSuccess;
  model_provider_notice(agent::state::load_project_config(root), io.err);
  const TrustMode tier = agent::road::trust_tier_of_mode(args.mode, io.err);

  agent::pipeline::RunnerConfig config;
  config.project_root = root;
  config.requirement = args.requirement;
  config.slug = args.slug;
  config.backend = args.backend ? std::string(backend_arg_name(*args.backend)) : std::string();
  config.trust = tier;
  config.strict_coverage = agent::phases::strict_coverage_enabled();
  config.surface = agent::pipeline::Surface::CommandLine;

  if (!args.backend) {
    return run_single_shot(agent::pipeline::new_runner(std::move(config)), offline_label(), false, io);
  }

  const std::string backend = config.backend;
  // Made before the base is: written after every session of the build ended.
  const agent::state::BuildPromptBytes prompt_bytes(backend);
  BasePreparation how;
  how.not_found_key = "cmd_error.run_base_missing";
  PreparedBase base = prepare_base_driver(backend, root, how, io, services);

  const agent::road::Road path = agent::road::choose_road({.has_base = true,
                                                          .legacy_pipeline = switches::legacy_pipeline_enabled(),
                                                          .continuous_mode = switches::continuous_enabled(),
                                                          .continuous_flag = args.continuous});
  if (path == agent::road::Road::Director) {
    const agent::phases::RoutePlan route = agent::phases::classify_request_scope(config.requirement);
    std::optional<std::string> firmware = agent::phases::compose_firmware(root, config.requirement, route);
    if (text::trim(*firmware).empty()) firmware.reset();
    std::unique_ptr<host::session::BaseSession> session;
    try {
      session = host::session::session_for(firmware, backend, root, config.model, tier == TrustMode::Auto);
    } catch (const host::session::SessionError& error) {
      io.err << i18n::t_args("continuous.session_unavailable", {error.what()}) << "\n";
    }
    if (session) {
      io.out << i18n::t_args("continuous.session_active", {backend}) << "\n";
      return run_director_path(agent::pipeline::new_runner(std::move(base.driver), std::move(config)), base.label,
                               *session, route, firmware, io);
    }
  } else if (path == agent::road::Road::Continuous) {
    std::unique_ptr<host::session::BaseSession> session;
    try {
      session = host::session::session_for(std::nullopt, backend, root, config.model, tier == TrustMode::Auto);
    } catch (const host::session::SessionError& error) {
      io.err << i18n::t_args("continuous.session_unavailable", {error.what()}) << "\n";
    }
    if (session) {
      io.out << i18n::t_args("continuous.session_active", {backend}) << "\n";
      return run_session_pipeline(agent::pipeline::new_runner(std::move(config)), base.label, *session, io);
    }
  }
  return run_single_shot(agent::pipeline::new_runner(std::move(base.driver), std::move(config)), base.label, true,
                         io);
}

}  // namespace tolvar::app::commands
