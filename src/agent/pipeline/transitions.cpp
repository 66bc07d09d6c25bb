// Phase transitions: the workflow state follows the runner from phase to
// phase, and the start of each phase is announced.

#include <fmt/format.h>

#include "agent/pipeline/blocks.hpp"
#include "agent/quality/checkpoints.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/team/coach.hpp"
#include "agent/pipeline/runner_factory.hpp"
#include "core/time.hpp"

namespace tolvar::agent::pipeline {

void advance_phase(const AgentRunner& runner, state::Phase phase, std::string_view gate) {
  const auto previous = state::read_workflow_state(runner.project_root);
  state::WorkflowState record;
  record.phase = std::string(state::phase_name(phase));
  record.active_gate = std::string(gate);
  record.slug = quality::resolve_slug(runner);
  record.requirement = runner.requirement;
  record.last_transition_at = timefmt::utc_now();
  record.note = fmt::format("Advanced to {} (worker: {})", state::phase_name(phase), worker_label(runner));
  record.backend = runner.backend;
  record.spec_version = std::string(state::kSpecVersion);
  if (previous) record.base_session_id = previous->base_session_id;

  // The state is written before the coach file, so a coach file never names a
  // phase the state does not hold yet.
  state::save_workflow_state(runner.project_root, record);
  try {
    team::render_coach_file(runner, phase);
  } catch (const std::exception&) {
    // The coach prompt only informs.
  }
}

void begin_phase(const AgentRunner& runner, state::Phase phase) {
  // A snapshot of the work tree before the phase changes it, for a later rollback.
  (void)quality::checkpoint_if_changed(runner.project_root, fmt::format("phase: {}", state::phase_name(phase)));
  runner.events.emit(events::PhaseStarted{phase});
}

}  // namespace tolvar::agent::pipeline
