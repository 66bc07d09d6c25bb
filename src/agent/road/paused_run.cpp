/*
 * Reads the recorded workflow state to tell whether a run waits at a gate or has finished, and
 * guards a new run from starting over a waiting one. The guard lets the run start as soon as one
 * test clears it, and asks the user last.
 */
#include "agent/road/paused_run.hpp"

#include <ostream>
#include <string>

#include "agent/state/next_step.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::road {

namespace fs = std::filesystem;

std::optional<state::Gate> paused_gate(const state::WorkflowState& state) {
  const std::string word = text::to_lower_ascii(text::trim(state.active_gate));
  if (word == "docs_confirm") return state::Gate::DocsConfirm;
  if (word == "clarify") return state::Gate::Clarify;
  if (word == "preview_confirm") return state::Gate::PreviewConfirm;
  return std::nullopt;
}

bool is_complete_run(const state::WorkflowState& state) {
  // Any recorded gate text counts as unfinished here, even a word `paused_gate` does not
  // recognise.
  if (!state.active_gate.empty()) return false;
  const std::string phase = text::to_lower_ascii(state.phase);
  const std::string_view note = text::trim(state.note);
  // A full run completes at delivery; the light run of `quick` completes at
  // quality (it has no delivery phase).
  const bool full_done = phase == "delivery" && note == "Pipeline complete.";
  // The note must match exactly, full stop included, while the phase is compared without regard to
  // case.
  const bool light_done = (phase == "delivery" || phase == "quality") && note == "Light pipeline complete.";
  return full_done || light_done;
}

bool may_replace_paused_run(const fs::path& root, std::string_view restart_command, const PausedRunPolicy& policy,
                            RoadStreams io) {
  if (policy.force) return true;
  const auto recorded = state::read_workflow_state(root);
  if (!recorded) return true;
  const auto gate = paused_gate(*recorded);
  if (!gate) return true;

  // The requirement's first line, shortened, names the run being abandoned.
  std::string_view requirement = text::trim(recorded->requirement);
  // Trimming first keeps a leading blank line from becoming the name. Without a newline, `find`
  // gives `npos` and the whole text stays.
  requirement = requirement.substr(0, requirement.find('\n'));
  const std::string shown_requirement = text::truncate_with_ellipsis(text::trim(requirement), 80);
  const std::string_view continue_command = state::shell_command(state::NextStep::Continue);
  if (!policy.interactive) {
    throw Error(i18n::t_args("cmd_error.run_paused", {state::gate_name(*gate), shown_requirement, continue_command,
                                                       restart_command}));
  }
  io.out << i18n::t_args("run_line.paused_run", {state::gate_name(*gate), shown_requirement}) << "\n";
  io.out.flush();
  // Called only when `interactive` is true and `force` is false, so such a policy must set
  // `confirm`: calling an empty `std::function` throws.
  if (policy.confirm(i18n::t_args("run_line.abandon_question", {continue_command}))) return true;
  io.out << i18n::t_args("run_line.kept_paused", {continue_command}) << "\n";
  io.out.flush();
  return false;
}

}  // namespace tolvar::agent::road
