#include "app/commands/continue.hpp"

#include <chrono>
#include <memory>
#include <ostream>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "agent/phases/budgets.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "agent/quality/slug.hpp"
#include "agent/road/outcome.hpp"
#include "agent/state/config.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/road/mode_word.hpp"
#include "agent/state/usage_log.hpp"
#include "app/commands/command_helpers.hpp"
#include "app/commands/run.hpp"
#include "app/commands/session_pipeline.hpp"
#include "core/error.hpp"
#include "core/switches.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "host/session/open.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
using agent::pipeline::AgentRunner;
using agent::pipeline::PipelineOutcome;
using agent::state::Gate;
using agent::state::Phase;
using agent::state::WorkflowState;

namespace {

constexpr std::string_view kContinuousNoteMark = "continuous session";

bool is_base_id(std::string_view id) { return id == "claude-code" || id == "codex" || id == "opencode"; }

PipelineOutcome run_selected_block(const AgentRunner& runner, const ResumeRequest& request, bool live) {
  namespace pipeline = agent::pipeline;
  if (!request.revise) {
    PipelineOutcome first = pipeline::run_gates_auto(runner, request.gate, live);
    if (request.trust != agent::state::TrustMode::Auto) return first;
    AutoApprovals limits;
    limits.started = std::chrono::steady_clock::now();
    limits.budget_secs = agent::phases::run_budget_secs();
    return approve_gates_automatically(
        std::move(first), limits, [&](Gate gate) { return pipeline::run_gates_auto(runner, gate, live); },
        [&](std::string line) { runner.say(std::move(line)); });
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
void restore_untouched_state(const fs::path& root, const WorkflowState& written, const WorkflowState& loaded) {
  try {
    const auto current = agent::state::read_workflow_state(root);
    if (current && *current == written) agent::state::save_workflow_state(root, loaded);
  } catch (...) {
    // The block's own error is the one to report.
  }
}

// The per-phase runner path (with a driver) or the offline path.
void run_runner_block(AgentRunner runner, const ResumeRequest& request, std::string_view label, bool live,
                      CommandStreams io) {
  std::optional<agent::state::RunLock> lock;
  std::optional<WorkflowState> written;
  try {
    lock.emplace(agent::state::acquire_run_lock(runner.project_root));
  } catch (...) {
    rethrow_with_context("pipeline failure");
  }
  try {
    written = agent::pipeline::resume_workflow_state(runner, request.state, request.gate, request.revise);
  } catch (...) {
    rethrow_with_context("failed to start agent");
  }

  io.out.flush();
  auto pump = spawn_event_pump(
      runner, io.err, EventStyle{.gates_approved_automatically = request.trust == agent::state::TrustMode::Auto});
  PipelineOutcome outcome;
  try {
    outcome = keeping_user_edits(runner.project_root, [&](std::string line) { runner.say(std::move(line)); },
                                 [&] { return run_selected_block(runner, request, live); });
  } catch (...) {
    restore_untouched_state(runner.project_root, *written, request.state);
    rethrow_with_context("pipeline failure");
  }
  lock.reset();
  runner.events = agent::events::EventSink();
  pump->finish();
  const std::optional<RunOutcome> ending = agent::road::pipeline_outcome(outcome, live);
  print_runner_report(io.out, runner.project_root, label, outcome, ending, agent::quality::resolve_slug(runner));
  if (ending) settle_run(*ending, request.revise ? "revise" : "continue");
}

}  // namespace

std::string_view approval_clause(Gate gate) {
  switch (gate) {
    case Gate::Clarify: return "QK-FLOW-001";
    case Gate::DocsConfirm: return "QK-FLOW-002";
    case Gate::PreviewConfirm: return "QK-FLOW-003";
  }
  return "QK-FLOW-002";
}

Gate approve_active_gate(const WorkflowState& state, std::ostream& err) {
  if (!state.active_gate.empty()) {
    if (const auto gate = paused_gate(state)) return *gate;
    throw Error(i18n::t_args("cmd_error.unknown_gate_in_state", {state.active_gate}));
  }

  if (is_complete_run(state)) {
    throw Error(i18n::t_args("continue.already_complete", {state.phase}));
  }

  const std::string phase = text::to_lower_ascii(state.phase);
  std::optional<Gate> inferred;
  if (phase == "research" || phase == "docs") inferred = Gate::Clarify;
  else if (phase == "spec" || phase == "frontend") inferred = Gate::DocsConfirm;
  else if (phase == "backend" || phase == "quality" || phase == "delivery") inferred = Gate::PreviewConfirm;
  else if (std::string_view(state.note).starts_with(agent::pipeline::kResumedNotePrefix)) {
    // Stopped after it left its gate and before its first phase moved on:
    // the block behind that gate runs again.
    if (phase == "docs_confirm") inferred = Gate::DocsConfirm;
    else if (phase == "preview_confirm") inferred = Gate::PreviewConfirm;
  }
  if (!inferred) {
    throw Error(i18n::t_args("continue.no_gate", {state.phase}));
  }
  err << i18n::t_args("continue.recovering", {state.phase, agent::state::gate_name(*inferred)}) << "\n";
  return *inferred;
}

agent::state::TrustMode continue_tier(const std::optional<agent::state::TrustMode>& asked, const WorkflowState& state) {
  if (asked) return *asked;
  if (state.mode && agent::state::parse_trust_tier(*state.mode) == agent::state::TrustMode::Auto)
    return agent::state::TrustMode::Auto;
  return agent::state::TrustMode::Guarded;
}

std::optional<WorkflowState> load_recorded_run(const fs::path& root) {
  auto loaded = agent::state::load_workflow_state(root);
  if (std::holds_alternative<std::monostate>(loaded)) return std::nullopt;
  if (const auto* bad = std::get_if<agent::state::StateLoadError>(&loaded)) {
    // Advise only a way out that works: a workspace that is a plain file
    // holds no snapshots to roll back to, nor does an empty history.
    std::error_code ec;
    const fs::path workspace = root / ".tolvar";
    if (fs::exists(workspace, ec) && !fs::is_directory(workspace, ec)) {
      throw Error(i18n::t_args("continue.workspace_not_folder", {workspace.string()}));
    }
    const bool can_roll_back = !agent::state::list_history_snapshots(root).empty();
    throw Error(i18n::t_args(can_roll_back ? "continue.corrupt_state" : "continue.corrupt_state_no_history",
                             {bad->path.string(), bad->error}));
  }
  return std::get<WorkflowState>(std::move(loaded));
}

void run_continuous_session(const ResumeRequest& request, CommandStreams io, const BaseServices& services) {
  const WorkflowState& state = request.state;
  agent::pipeline::RunnerConfig config;
  config.project_root = request.project_root;
  config.slug = state.slug.empty() ? default_slug(request.project_root) : state.slug;
  config.requirement =
      request.requirement_override ? *request.requirement_override : recorded_requirement(state.requirement);
  std::optional<std::string> backend = request.backend;
  if (!backend && !state.backend.empty()) backend = state.backend;
  config.backend = backend.value_or("");
  config.strict_coverage = agent::phases::strict_coverage_enabled();
  config.trust = request.trust;
  config.surface = agent::pipeline::Surface::CommandLine;

  if (!backend) {
    run_runner_block(agent::pipeline::new_runner(std::move(config)), request, offline_label(), false, io);
    return;
  }
  if (!is_base_id(*backend)) throw Error(i18n::t_args("cmd_error.unknown_backend_in_state", {*backend}));

  // Made before the base is: written after every session of the build ended.
  const agent::state::BuildPromptBytes prompt_bytes(*backend);
  BasePreparation how;
  how.not_found_key = "cmd_error.resume_base_missing";
  how.no_driver_key = "cmd_error.no_driver";
  PreparedBase base = prepare_base_driver(*backend, request.project_root, how, io, services);

  // A run the continuous session was driving resumes on a new session.
  const bool session_run = !request.revise && state.note.find(kContinuousNoteMark) != std::string::npos &&
                           request.gate != Gate::Clarify && switches::continuous_enabled();
  if (session_run) {
    std::unique_ptr<host::session::BaseSession> session;
    try {
      session = host::session::session_for(std::nullopt, *backend, request.project_root, config.model, false);
    } catch (const host::session::SessionError& error) {
      io.err << i18n::t_args("continuous.session_unavailable", {error.what()}) << "\n";
    }
    if (session) {
      io.out << i18n::t_args("continuous.session_active", {*backend}) << "\n";
      const std::string requirement = config.requirement;
      const Phase start = request.gate == Gate::DocsConfirm ? Phase::Spec : Phase::Backend;
      io.out.flush();
      // The pump has printed its last line when the drive returns: the kept
      // copies are told after it.
      const auto tell = [&](std::string line) { io.err << line << "\n"; };
      const SessionRunEnd end = keeping_user_edits(request.project_root, tell, [&] {
        return drive_session_pipeline(agent::pipeline::new_runner(std::move(config)), *session, start,
                                      request.trust, io.err,
                                      SessionResume{.recorded = state, .gate = request.gate});
      });
      print_continuous_outcome(io.out, request.project_root, base.label, requirement, end.outcome, end.ending);
      if (end.ending) settle_run(*end.ending, request.revise ? "revise" : "continue");
      return;
    }
  }
  run_runner_block(agent::pipeline::new_runner(std::move(base.driver), std::move(config)), request, base.label,
                   true, io);
}

int run_continue(const cmd::Continue& args, CommandStreams io, const BaseServices& services) {
  const fs::path root = workspace_root(args.project_root);
  model_provider_notice(agent::state::load_project_config(root), io.err);
  const auto state = load_recorded_run(root);
  if (!state) throw Error(std::string(i18n::t("cmd_error.no_workflow_state")));
  const Gate gate = approve_active_gate(*state, io.err);

  (void)governance::append_tool_call_audit(root, "tolvar/cli.continue", "", "approved", approval_clause(gate),
                                           fmt::format("user approved gate {}", agent::state::gate_name(gate)), "");

  ResumeRequest request;
  request.project_root = root;
  request.state = *state;
  request.revise = false;
  request.gate = gate;
  std::optional<agent::state::TrustMode> asked;
  if (args.mode) asked = agent::road::trust_tier_of_mode(*args.mode, io.err);
  request.trust = continue_tier(asked, *state);
  if (args.backend) request.backend = std::string(backend_arg_name(*args.backend));
  run_continuous_session(request, io, services);
  return kExitSuccess;
}

}  // namespace tolvar::app::commands
