/*
 * Resolves the gate a recorded run is approved at, settles the trust tier and hands the run to the
 * road. `run_continue` is the command's path: load the state, find the gate, audit the approval,
 * build a `ResumeRequest` and pass it to `run_continuous_session`. The steps before the audit
 * throw when there is nothing to continue, so a refused run leaves no approval behind. The state
 * is read from disk once and then carried inside the request.
 */
#include "app/commands/continue.hpp"

#include <ostream>
#include <variant>

#include <fmt/format.h>

#include "agent/pipeline/runner_factory.hpp"
#include "agent/road/mode_word.hpp"
#include "agent/road/run.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/config.hpp"
#include "app/commands/command_helpers.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "governance/audit_log.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {

namespace fs = std::filesystem;
using agent::state::Gate;
using agent::state::WorkflowState;

// The switch has no default; the return behind it answers for a value outside the three
// enumerators, with the same clause as `DocsConfirm`.
std::string_view approval_clause(Gate gate) {
  switch (gate) {
    case Gate::Clarify: return "QK-FLOW-001";
    case Gate::DocsConfirm: return "QK-FLOW-002";
    case Gate::PreviewConfirm: return "QK-FLOW-003";
  }
  return "QK-FLOW-002";
}

// A recorded gate wins over the phase. The phase is consulted only when `active_gate` is empty, so
// a gate name that `paused_gate` does not know is an error and not a reason to guess.
Gate approve_active_gate(const WorkflowState& state, std::ostream& err) {
  if (!state.active_gate.empty()) {
    if (const auto gate = paused_gate(state)) return *gate;
    throw Error(i18n::t_args("cmd_error.unknown_gate_in_state", {state.active_gate}));
  }

  // Tested before the inference below, which looks at the phase name alone and would take a
  // finished run for an interrupted one if its phase is among the names listed there.
  if (is_complete_run(state)) {
    throw Error(i18n::t_args("continue.already_complete",
                             {state.phase, agent::state::shell_command(agent::state::NextStep::RedoQuality),
                              agent::state::shell_command(agent::state::NextStep::RefreshReport)}));
  }

  // Matching ignores ASCII case while the messages show the phase as recorded. The gate chosen is
  // the one in front of the phase: "Quality" becomes "quality" and gives `PreviewConfirm`, so the
  // run resumes with the block that contains the phase.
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

// With nothing asked, a recorded `auto` stays `Auto`; a missing mode or another one, `plan`
// included, gives `Guarded`.
agent::state::TrustMode continue_tier(const std::optional<agent::state::TrustMode>& asked, const WorkflowState& state) {
  if (asked) return *asked;
  if (state.mode && agent::state::parse_trust_tier(*state.mode) == agent::state::TrustMode::Auto)
    return agent::state::TrustMode::Auto;
  return agent::state::TrustMode::Guarded;
}

// The loader's result has three cases: no state file gives nullopt, a load error is thrown with
// advice that fits the workspace, and what remains is the state itself, moved out of the variant.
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
    // The history decides between two messages for the same damage: rolling back is offered only
    // when at least one snapshot is listed.
    const bool can_roll_back = !agent::state::list_history_snapshots(root).empty();
    throw Error(i18n::t_args(can_roll_back ? "continue.corrupt_state" : "continue.corrupt_state_no_history",
                             {bad->path.string(), bad->error}));
  }
  return std::get<WorkflowState>(std::move(loaded));
}

void run_continuous_session(const ResumeRequest& request, CommandStreams io, const BaseServices& services) {
  // Copied because the request is const. `fallback_slug` is overwritten whatever the caller put
  // there: the root "/work/shop" gives "shop", the root "/" gives "project".
  ResumeRequest resumed = request;
  resumed.fallback_slug = default_slug(request.project_root);
  const agent::road::RoadEnd end = agent::road::resume_run(resumed, io, road_surface(services, PausedRunPolicy{}));
  (void)print_road_end(end, io, request.revise ? "revise" : "continue");
}

int run_continue(const cmd::Continue& args, CommandStreams io, const BaseServices& services) {
  const fs::path root = workspace_root(args.project_root);
  model_provider_notice(agent::state::load_project_config(root), io.err);
  const auto state = load_recorded_run(root);
  if (!state) throw Error(std::string(i18n::t("cmd_error.no_workflow_state")));
  // Has to come before the audit entry, since it throws for a finished run or a phase without a
  // gate. The entry in turn is written before the block runs, so the approval stays on record if
  // the block fails.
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
  // Left unset without `--backend`, so that the request does not name a base the user did not
  // choose here.
  if (args.backend) request.backend = std::string(backend_arg_name(*args.backend));
  run_continuous_session(request, io, services);
  return kExitSuccess;
}

}  // namespace tolvar::app::commands
