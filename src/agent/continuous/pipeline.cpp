/*
 * Drives a stretch of phases over one live session. The requirement is classified into a lane, the
 * lane's phases from `start` on form the segment, and each of them is recorded, sent as one turn
 * and then checked. A failed turn or a check that stops the run ends the call at once, as does a
 * gate phase, so whatever follows a gate needs another call with a later start. A quality verdict
 * that did not stop the run travels on to the final outcome.
 */
#include "agent/continuous/pipeline.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/continuous/checks.hpp"
#include "agent/continuous/directives.hpp"
#include "agent/continuous/phase_progress.hpp"
#include "agent/continuous/phase_turn.hpp"
#include "agent/quality/slug.hpp"
#include "agent/session/cross_review.hpp"
#include "agent/session/event_wait.hpp"
#include "agent/session/session_run.hpp"
#include "agent/session/tool_governance.hpp"
#include "agent/state/continuous.hpp"
#include "agent/state/gates.hpp"
#include "agent/state/trust_mode.hpp"
#include "agent/team/domain.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::continuous {

namespace {

using state::Phase;

// What the lane fixes for the whole call.
struct Lane {
  team::TaskProfile profile;
  // This flag and `has_gates` together decide whether the quality gate may stop the run.
  bool builds_code = false;
  bool has_gates = false;
  // The phase after which the real-source gate runs: the lane's last code
  // phase; none for a lane that writes no code.
  std::optional<Phase> last_code_phase;
};

Lane classify_lane(std::string_view requirement) {
  Lane lane;
  lane.profile = team::classify_domain(requirement);
  const auto& p = lane.profile;
  lane.builds_code = p.includes(Phase::Frontend) || p.includes(Phase::Backend);
  lane.has_gates = p.includes(Phase::DocsConfirm) || p.includes(Phase::PreviewConfirm);
  // Backend is tested first, so a lane with both code phases gets the real-source gate after
  // Backend, and one with only Frontend gets it there.
  if (p.includes(Phase::Backend)) lane.last_code_phase = Phase::Backend;
  else if (p.includes(Phase::Frontend)) lane.last_code_phase = Phase::Frontend;
  return lane;
}

// Wider than the lane's `builds_code`: it also covers Spec, Quality and Delivery. Research and
// Docs are left out, so they still run in plan mode.
bool writes_code(Phase phase) {
  return phase == Phase::Spec || phase == Phase::Frontend || phase == Phase::Backend || phase == Phase::Quality ||
         phase == Phase::Delivery;
}

// A gate phase: the node's team review (its rework on the session), the
// gate recorded as active, the choice offered, and the stretch ends there.
ContinuousOutcome stop_at_gate(const session::SessionRun& run, Phase phase) {
  const bool docs = phase == Phase::DocsConfirm;
  const state::Gate gate = docs ? state::Gate::DocsConfirm : state::Gate::PreviewConfirm;
  // The review's rework comes before the gate is recorded and offered, so the choice is made on
  // the reworked result.
  session::inject_team_rework(run, docs ? state::ReviewNode::DocsGate : state::ReviewNode::PreviewGate);
  advance_session_phase(run.context, phase, state::gate_name(gate), std::nullopt);
  run.sink().emit(events::gate_choices(gate));
  run.sink().emit(events::BlockComplete{gate, phase});
  return outcome::AtGate{gate};
}

// The failure is told twice, as a notice during the run and as the reason in the outcome.
ContinuousOutcome phase_failed(const session::SessionRun& run, Phase phase, const std::string& failure) {
  const std::string name(state::phase_name(phase));
  run.notice(i18n::t_args("continuous.phase_failed", {name, failure}));
  return outcome::HardStop{i18n::t_args("road.reason_phase_failed", {name, failure})};
}

}  // namespace

ContinuousOutcome run_continuous_pipeline(const pipeline::AgentRunner& context, host::session::BaseSession& session,
                                          Phase start, const platform::Clock& clock, std::stop_token stop) {
  const Lane lane = classify_lane(context.requirement);
  const session::IdleWindows windows = session::idle_timeouts();
  // The deadline is computed once here, so all turns of the call share one time budget. `stop` is
  // moved into `run` and must be read from there afterwards.
  const session::SessionRun run{context, session, clock, session::run_deadline(clock), std::move(stop)};
  session::write_governance_context(context);

  const std::vector<Phase> segment = state::segment_phases(start, lane.profile.phases);
  // Also guards the segment.back() call at the end, which is undefined on an empty vector.
  if (segment.empty()) return outcome::Completed{};

  // Depends on `start`, not on the lane having a Research phase: a lean lane whose segment opens
  // with Spec still gets its preamble when started from Research.
  bool first = start == Phase::Research;
  // What the stretch's quality gate came to, for the lines that end the run.
  std::optional<quality::GateVerdict> gate;
  if (first) run.sink().emit(events::RunStarted{quality::resolve_slug(context), context.requirement});

  for (const Phase phase : segment) {
    if (phase == Phase::DocsConfirm || phase == Phase::PreviewConfirm) return stop_at_gate(run, phase);
    // Tested before the phase is recorded or announced, so a skipped phase leaves no trace in the
    // workflow state.
    if (context.trust == state::TrustMode::Plan && writes_code(phase)) {
      run.notice(std::string(i18n::t("continuous.plan_mode_skip")));
      return outcome::PlanModeSkipped{};
    }

    // Recorded before the turn is sent, so a run that breaks off leaves the state at the phase
    // that was under way.
    advance_session_phase(context, phase, "", std::nullopt);
    run.sink().emit(events::PhaseStarted{phase});
    std::string directive = phase_directive(context, phase, first, lane.profile.kind);
    first = false;
    if (auto failure = run_phase_turn(run, phase, std::move(directive), windows)) {
      return phase_failed(run, phase, *failure);
    }
    run.sink().emit(events::PhaseCompleted{phase});

    if (phase == Phase::Frontend || phase == Phase::Backend) governance_catchup(run, phase);
    if (phase == Phase::Quality) {
      // A lane with a Backend phase but no confirmation gates gives false: a report that did not
      // pass is then kept in `gate` and the run goes on.
      const bool strict = lane.has_gates && lane.builds_code;
      QualityPhaseResult checked = quality_phase_checks(run, strict, static_cast<std::uint8_t>(lane.profile.kind));
      if (checked.stop) {
        // A report that was read judged the build; one that could not be had judged nothing.
        std::optional<quality::GateVerdict> judged;
        if (checked.judged) judged = std::move(checked.verdict);
        return outcome::HardStop{std::move(*checked.stop), std::move(judged)};
      }
      gate = std::move(checked.verdict);
      session::inject_team_rework(run, state::ReviewNode::Quality);
    }
    // An unset optional equals no phase, so a lane without code never runs this gate.
    if (lane.last_code_phase == phase) {
      if (auto stop_text = real_source_gate(context.project_root, run.sink())) {
        return outcome::HardStop{std::move(*stop_text)};
      }
    }
  }

  const Phase last = segment.back();
  // The empty gate name leaves no gate active. Any last phase other than Delivery gets the default
  // "Advanced to" note.
  advance_session_phase(context, last, "",
                               last == Phase::Delivery ? std::optional<std::string>("Pipeline complete.") : std::nullopt);
  run.sink().emit(events::BlockComplete{std::nullopt, last});
  return outcome::Completed{std::move(gate)};
}

}  // namespace tolvar::agent::continuous
