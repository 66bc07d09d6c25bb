// The last body of the pipeline: from the approved preview through the
// backend, quality and delivery phases to "Pipeline complete.", without
// another gate. The driver owns the frame (run lock, workflow states, phase
// checkpoints and timings, every early stop, the final state and the run
// record); the phases do the work in between.

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "agent/phases/git.hpp"
#include "agent/pipeline/backend_phase.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/delivery_phase.hpp"
#include "agent/pipeline/quality_phase.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/error.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

using Clock = std::chrono::steady_clock;
using state::Phase;

// The run ended short of delivery (or at it): its record, the degraded
// report and the stop event.
PipelineOutcome end_run(const AgentRunner& runner, std::vector<PhaseOutcome> outcomes, Phase reached,
                        bool quality_passed, std::uint64_t artifacts,
                        std::optional<quality::GateVerdict> verdict = std::nullopt) {
  append_run_record(runner, reached, quality_passed, artifacts);
  report_degraded_phases(runner);
  runner.events.emit(events::BlockComplete{std::nullopt, reached});
  return PipelineOutcome{std::move(outcomes), std::nullopt, reached, std::move(verdict)};
}

void move_to_phase(const AgentRunner& runner, Phase phase) {
  try {
    advance_phase(runner, phase, "");
  } catch (const Error& error) {
    throw error.context(fmt::format("cannot enter the {} phase", state::phase_name(phase)));
  }
}

void enter_phase(const AgentRunner& runner, Phase phase) {
  move_to_phase(runner, phase);
  begin_phase(runner, phase);
}

void save_final_state(const AgentRunner& runner) {
  state::WorkflowState final_state;
  final_state.phase = std::string(state::phase_name(Phase::Delivery));
  final_state.slug = quality::resolve_slug(runner);
  final_state.requirement = runner.requirement;
  final_state.last_transition_at = timefmt::utc_now();
  final_state.note = "Pipeline complete.";
  final_state.backend = runner.backend;
  final_state.spec_version = std::string(state::kSpecVersion);
  try {
    state::save_workflow_state(runner.project_root, final_state);
  } catch (const Error& error) {
    throw error.context("cannot write the final workflow state");
  }
}

}  // namespace

PipelineOutcome run_backend_to_delivery(const AgentRunner& runner, LiveFlag live, std::stop_token stop) {
  return run_backend_to_delivery(runner, live, default_stretch_services(), stop);
}

PipelineOutcome run_backend_to_delivery(const AgentRunner& runner, LiveFlag live, const StretchServices& services,
                                        std::stop_token stop) {
  state::RunLock lock = state::acquire_run_lock(runner.project_root);
  // Whether a base does the work, decided once for the whole stretch.
  const bool is_live = live && runner.runtime != nullptr && !runner.runtime->is_offline();
  const Lane lane = services.classify(runner.requirement);
  const bool has_backend = lane.has(Phase::Backend);
  const bool skip_delivery = !lane.has(Phase::Delivery);
  const bool needs_real_source = lane.has(Phase::Frontend) || lane.has(Phase::Backend);
  const std::string_view scale = team::task_kind_name(lane.scale);

  std::vector<PhaseOutcome> outcomes;

  // Backend. A lane without backend work only records the backend notes: the
  // phase is not announced as started, its skip line says what happens instead.
  if (has_backend) {
    enter_phase(runner, Phase::Backend);
  } else {
    move_to_phase(runner, Phase::Backend);
    runner.say(i18n::t_args("plan.no_backend", {scale}));
  }
  const auto backend_start = Clock::now();
  outcomes.push_back(run_backend_output(runner, is_live, has_backend, services, stop));
  append_phase_timing(runner, Phase::Backend, backend_start);
  if (has_backend) run_backend_follow_up(runner, is_live, services, stop);
  throw_if_stopped(stop, "the backend phase");

  // Real-source gate: a base that wrote no code must not reach delivery.
  if (is_live && needs_real_source && phases::count_source_files(runner.project_root) == 0) {
    check_real_source_present(runner, Phase::Backend);
    runner.say(std::string(i18n::t("pipeline.no_real_source_stop")));
    return end_run(runner, std::move(outcomes), Phase::Backend, false, 0);
  }

  // Quality.
  const auto quality_start = Clock::now();
  enter_phase(runner, Phase::Quality);
  PhaseOutcome gate = mark_phase_degraded(runner, Phase::Quality, evaluate_quality_gate_step(runner), false);
  outcomes.push_back(gate);
  append_phase_timing(runner, Phase::Quality, quality_start);
  const QualityDecision decision = finish_quality_phase(runner, is_live, gate, services, stop);
  throw_if_stopped(stop, "the quality phase");
  if (decision.blocked) return end_run(runner, std::move(outcomes), Phase::Quality, false, 0, decision.verdict);

  // Delivery.
  if (skip_delivery) {
    runner.say(i18n::t_args("plan.skip_delivery", {scale}));
  } else {
    const auto delivery_start = Clock::now();
    enter_phase(runner, Phase::Delivery);
    outcomes.push_back(run_delivery_phase(runner, is_live, services, stop));
    append_phase_timing(runner, Phase::Delivery, delivery_start);
    throw_if_stopped(stop, "the delivery phase");
  }

  save_final_state(runner);
  const std::uint64_t artifacts = artifact_count(outcomes);
  PipelineOutcome done =
      end_run(runner, std::move(outcomes), Phase::Delivery, decision.passed, artifacts, decision.verdict);
  done.delivery_skipped = skip_delivery;
  return done;
}

}  // namespace tolvar::agent::pipeline
