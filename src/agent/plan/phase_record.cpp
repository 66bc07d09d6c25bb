/*
 * Turns the state of a plan's steps into one pipeline phase and writes it to the project's
 * workflow state. set_phase_from_steps and the record_pipeline_complete overloads choose a phase
 * and hand it to set_phase_record, the one place here that writes. It reads the previous record
 * first, since the phase and the base session id depend on it. Development errors take a separate
 * path, from the caller's recorder to the event sink.
 */
#include "agent/plan/phase_record.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "agent/state/log.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::plan {

using state::Phase;

namespace {

constexpr std::string_view kLogTarget = "tolvar_agent::plan_state";

// std::max compares enumerators by their declared order, so reordering Phase would change which
// phase counts as later throughout this code.
Phase later(Phase a, Phase b) { return std::max(a, b); }

}  // namespace

Phase seat_phase(Seat seat) {
  switch (seat) {
    case Seat::ProductManager: return Phase::Docs;
    case Seat::Architect: return Phase::Spec;
    case Seat::UiuxDesigner:
    case Seat::FrontendEngineer: return Phase::Frontend;
    case Seat::BackendEngineer: return Phase::Backend;
    case Seat::QaEngineer:
    case Seat::SecurityEngineer: return Phase::Quality;
    case Seat::DevopsEngineer: return Phase::Delivery;
  }
  return Phase::Docs;
}

Phase plan_phase(const std::vector<PlanStep>& steps) {
  // Kept optional to tell "nothing done", which gives Docs, from a found phase, which is compared
  // against Research first. The order of the steps in the plan has no effect.
  std::optional<Phase> latest;
  for (const PlanStep& step : steps)
    if (step.status == StepStatus::Done) latest = later(latest.value_or(Phase::Research), seat_phase(step.seat));
  return latest.value_or(Phase::Docs);
}

Phase recorded_phase(std::string_view text) { return state::phase_from_name(text).value_or(Phase::Research); }

void set_phase_record(const state::RunContext& run, std::string_view slug, Phase phase, std::optional<std::string> note) {
  try {
    const std::optional<state::WorkflowState> previous = state::read_workflow_state(run.project_root);
    // From here on phase may differ from the argument: the note and the warning below name the
    // raised phase.
    if (previous) phase = later(phase, recorded_phase(previous->phase));

    state::WorkflowState record;
    record.phase = std::string(state::phase_name(phase));
    record.active_gate = "";
    record.slug = std::string(slug);
    record.requirement = run.requirement;
    record.last_transition_at = timefmt::utc_now();
    record.note = note ? std::move(*note) : fmt::format("Advanced to {} (director loop)", state::phase_name(phase));
    record.backend = run.backend;
    record.spec_version = std::string(state::kSpecVersion);
    // The record is built new, so a value that must outlive this write has to be copied here.
    record.base_session_id = previous ? previous->base_session_id : std::nullopt;
    state::save_workflow_state(run.project_root, record);
  } catch (const std::exception& e) {
    // The record only reports progress; the next transition writes it again.
    state::log_warning(kLogTarget, "workflow state not recorded",
                       {{"phase", std::string(state::phase_name(phase))}, {"error", e.what()}});
  }
}

void set_phase_from_steps(const std::vector<PlanStep>& steps, const state::RunContext& run, std::string_view slug) {
  set_phase_record(run, slug, plan_phase(steps));
}

void record_pipeline_complete(const std::vector<PlanStep>& steps, const state::RunContext& run,
                              std::string_view slug, bool clean) {
  if (clean) {
    set_phase_record(run, slug, Phase::Delivery, std::string(kPipelineCompleteNote));
    return;
  }
  // plan_phase answers Docs even when no step is done, so that case is split off; otherwise a run
  // without results could be recorded as having reached Docs.
  const bool any_done =
      std::any_of(steps.begin(), steps.end(), [](const PlanStep& s) { return s.status == StepStatus::Done; });
  if (any_done) {
    set_phase_record(run, slug, plan_phase(steps));
    return;
  }
  const auto previous = state::read_workflow_state(run.project_root);
  set_phase_record(run, slug, previous ? recorded_phase(previous->phase) : Phase::Research);
}

void record_pipeline_complete(const std::optional<Plan>& plan, const state::RunContext& run, std::string_view slug,
                              bool clean) {
  // A plan with an empty step list takes this branch, so its unclean end still writes a record.
  if (plan) {
    record_pipeline_complete(plan->steps, run, slug, clean);
    return;
  }
  if (clean) set_phase_record(run, slug, Phase::Delivery, std::string(kPipelineCompleteNote));
}

void record_dev_errors_note(const state::RunContext& run, std::string_view slug, const events::EventSink& sink,
                            const std::vector<std::string>& errors, const DevErrorRecorder& record) {
  if (errors.empty() || !record) return;
  std::size_t recorded = 0;
  try {
    recorded = record(run.project_root, errors, slug, run.requirement);
  } catch (const std::exception& e) {
    state::log_warning(kLogTarget, "development errors not recorded", {{"error", e.what()}});
    return;
  }
  // Five errors of which the store records two give a message with 2; none recorded gives no
  // message.
  if (recorded == 0) return;
  sink.emit(events::Log{i18n::t_args("learned.pitfalls_recorded", {std::to_string(recorded)})});
}

}  // namespace tolvar::agent::plan
