/*
 * Starts a pipeline block, carries it across confirmation gates and holds the whole of the light
 * run. The entry point builds a runtime, wraps it in a runner, writes the first state under the
 * run lock when the block begins a new run, and dispatches on the block's type. Failures along
 * that path become one "aborted" event and an empty result. Approved gates lead to the next block,
 * and gates whose phase is outside the task's lane are passed without waiting. The light run goes
 * through spec, frontend and quality under a run lock and then saves its final state.
 */
#include "agent/pipeline/run_control.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <utility>

#include "agent/adopt/scan.hpp"
#include "agent/phases/classifiers.hpp"
#include "agent/phases/writers.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/spec_phase.hpp"
#include "agent/pipeline/worker_call.hpp"
#include "agent/pipeline/worker_errors.hpp"
#include "agent/quality/quality_gate.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/verify/scanned_gate.hpp"
#include "core/atomic_write.hpp"
#include "core/time.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "runtime/errors.hpp"

namespace tolvar::agent::pipeline {

namespace fs = std::filesystem;
using state::Phase;

namespace {

// Initial, Clarify and Light start a run; AfterGate and Redo carry on a recorded one.
bool starts_new_run(const Block& block) {
  return std::holds_alternative<block::Initial>(block) || std::holds_alternative<block::Clarify>(block) ||
         std::holds_alternative<block::Light>(block);
}

// Only the Initial and AfterGate paths go on through gates outside the lane; the other blocks
// return their outcome as it is.
PipelineOutcome run_block(const AgentRunner& runner, const Block& block, bool uses_base, std::stop_token stop) {
  struct Visitor {
    const AgentRunner& runner;
    bool uses_base;
    std::stop_token stop;
    PipelineOutcome operator()(const block::Initial&) const {
      return pass_gates_outside_lane(runner, run_intake_plan(runner, std::nullopt, uses_base, stop), uses_base, stop);
    }
    PipelineOutcome operator()(const block::Clarify&) const { return run_clarify(runner, uses_base, stop); }
    PipelineOutcome operator()(const block::AfterGate& after) const {
      // Liveness is taken from the runtime here, not from `uses_base`, which only says whether a
      // backend was named.
      const bool live = runner.runtime && !runner.runtime->is_offline();
      return run_gates_auto(runner, after.gate, live, stop);
    }
    PipelineOutcome operator()(const block::Light&) const { return run_light(runner, uses_base, stop); }
    PipelineOutcome operator()(const block::Redo& redo) const {
      return run_redo(runner, redo.phase, uses_base, stop);
    }
  };
  return std::visit(Visitor{runner, uses_base, stop}, block);
}

// Rethrows the exception now being handled to recover its type, so it may be called only from
// inside a catch handler; with no active exception, `throw;` terminates the process.
std::string display_of_current() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error_display_text(error);
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

BrainBuilder default_brain_builder() {
  return [](const std::optional<std::string>& backend, const fs::path& root) {
    return host::build_brain(backend, false, std::nullopt, root);
  };
}

// A WouldBlock error gets the "busy" text, since another run holding the workspace is something
// the user can act on; other errors are shown with their own text.
std::string describe_pipeline_start_error(const std::exception& error) {
  if (error_kind(error) == ErrorKind::WouldBlock) return std::string(i18n::t("run.busy_reopen"));
  const std::string text = error_display_text(error);
  return i18n::t_args("pipeline.start_failed", {text});
}

std::string gate_mismatch_message(state::Gate approved, std::string_view recorded) {
  return fmt::format(
      "gate mismatch: you approved `{}` but the workflow state is at `{}`. Run `tolvar continue` to advance from "
      "the actual gate, or `tolvar rollback latest` to undo.",
      state::gate_name(approved), recorded);
}

// An empty result stands for a failed build, lock, first state or block, and for a stopped run;
// the reason travels only through `events`.
std::optional<PipelineOutcome> run_pipeline(RunnerConfig config, std::optional<std::string> backend, events::EventSink events, Block block,
                  std::stop_token stop, const BrainBuilder& build) {
  const std::string backend_text = backend.value_or("offline");
  // A stop requested by the user is not announced as an abort, so callers that see an empty result
  // and no event must look at the stop token.
  const auto aborted = [&](std::string_view reason) {
    if (!stop.stop_requested()) events.emit(events::block_aborted_log(reason));
  };

  std::unique_ptr<runtime::Runtime> runtime;
  try {
    runtime = build(backend, config.project_root);
    // Thrown rather than handled on the spot, so a null runtime takes the same path as a builder
    // that throws.
    if (!runtime) throw Error("no runtime serves this backend");
  } catch (...) {
    aborted(i18n::t_args("worker.init_failed", {backend_text, display_of_current()}));
    return std::nullopt;
  }

  // The configuration is moved away here; the project root is read from the runner from now on.
  AgentRunner runner = new_runner_for_runtime(std::move(runtime), std::move(config));
  runner.events = events;
  const bool uses_base = backend.has_value();

  // A new run's first state is written under the run lock, so a second
  // starter on a busy workspace fails with the lock's error and writes
  // nothing. The block's body takes the lock over from this process.
  std::optional<state::RunLock> start_lock;
  // The lock variable is declared outside this branch, so the lock is kept while the block runs
  // and there is no gap between the first state and the block's own locking. Continuing blocks
  // skip this and leave the recorded state as it is.
  if (starts_new_run(block)) {
    try {
      start_lock.emplace(state::acquire_run_lock(runner.project_root));
    } catch (const std::exception& error) {
      aborted(localize_worker_error(error, backend_text));
      return std::nullopt;
    }
    try {
      init_workflow_state(runner);
    } catch (const std::exception& error) {
      aborted(describe_pipeline_start_error(error));
      return std::nullopt;
    }
  }

  try {
    return run_block(runner, block, uses_base, stop);
  } catch (const std::exception& error) {
    aborted(localize_worker_error(error, backend_text));
  } catch (...) {
    aborted(localize_worker_error(Error("unknown failure"), backend_text));
  }
  return std::nullopt;
}

namespace {

// The block that follows the approval of `gate`.
PipelineOutcome run_after_gate(const AgentRunner& runner, state::Gate gate, LiveFlag live, std::stop_token stop) {
  // The switch has no default, so compilers can warn when a gate is added without a case; the
  // throw after it catches values that match none.
  switch (gate) {
    case state::Gate::Clarify: {
      std::string effective = effective_requirement(runner);
      // An unchanged requirement is passed as none, so the intake plan gets an override only when
      // clarification really altered the text.
      if (effective == runner.requirement) return run_intake_plan(runner, std::nullopt, live, stop);
      return run_intake_plan(runner, std::move(effective), live, stop);
    }
    case state::Gate::DocsConfirm:
      return run_spec_to_preview(runner, live, stop);
    case state::Gate::PreviewConfirm:
      return run_backend_to_delivery(runner, live, stop);
  }
  throw Error("unknown gate");
}

// Clarify has no confirmation phase of its own. The empty result makes the gate loop stop there,
// so that gate is never passed automatically.
std::optional<Phase> gate_phase(state::Gate gate) {
  switch (gate) {
    case state::Gate::DocsConfirm:
      return Phase::DocsConfirm;
    case state::Gate::PreviewConfirm:
      return Phase::PreviewConfirm;
    case state::Gate::Clarify:
      break;
  }
  return std::nullopt;
}

}  // namespace

// Runs follow-up blocks until one ends somewhere other than at a gate outside the lane. If the
// lane has neither confirmation phase, an outcome at DocsConfirm leads to the spec-to-preview
// block, one at PreviewConfirm to the delivery block, and a later phase without a gate ends the
// loop. Each pass replaces `outcome`, so the caller gets only the last block's result.
PipelineOutcome pass_gates_outside_lane(const AgentRunner& runner, PipelineOutcome outcome, LiveFlag live,
                                        std::stop_token stop) {
  const TaskProfile lane = task_profile_for(runner.requirement);
  for (;;) {
    // A block ends at a confirmation phase, with its gate opened or (for a
    // task type whose scaffold opens none) without one.
    std::optional<state::Gate> gate = outcome.gate;
    if (!gate && outcome.phase == Phase::DocsConfirm) gate = state::Gate::DocsConfirm;
    if (!gate && outcome.phase == Phase::PreviewConfirm) gate = state::Gate::PreviewConfirm;
    if (!gate) break;
    const auto phase = gate_phase(*gate);
    // A gate whose phase is in the lane is left for the user to confirm, and its outcome is
    // returned as it stands.
    if (!phase || lane.includes(*phase)) break;
    // The loop may start long blocks one after another, so a stop is honoured before each new one.
    throw_if_stopped(stop, "the block");
    outcome = run_after_gate(runner, *gate, live, stop);
  }
  return outcome;
}

PipelineOutcome run_gates_auto(const AgentRunner& runner, state::Gate gate, LiveFlag live, std::stop_token stop) {
  // Checked before anything is announced or run, so a wrong approval changes nothing: approving
  // DocsConfirm while PreviewConfirm is recorded throws. With no recorded state, or an empty
  // active gate, the approval is accepted.
  if (const auto recorded = state::read_workflow_state(runner.project_root)) {
    if (!recorded->active_gate.empty() && recorded->active_gate != state::gate_name(gate))
      throw InvalidDataError(gate_mismatch_message(gate, recorded->active_gate));
  }
  if (runner.trust == state::TrustMode::Auto) runner.say(i18n::t_args("auto.gate_approved", {state::gate_name(gate)}));
  return pass_gates_outside_lane(runner, run_after_gate(runner, gate, live, stop), live, stop);
}

namespace {

// The base's plan, kept as it came; a failed write leaves the scaffold to
// write its skeleton plan.
void write_light_plan(const fs::path& root, std::string_view slug, std::string_view plan) {
  // The error code is deliberately unused: if the directory could not be made, the write below
  // fails and is handled there.
  std::error_code ec;
  fs::create_directories(root / "output", ec);
  try {
    // Whole or not at all: a torn plan would pass the scaffold's keep test.
    write_atomic(root / "output" / (std::string(slug) + "-execution-plan.md"), plan);
  } catch (const std::exception&) {
    // The scaffold writes its skeleton plan.
  }
}

// Opens a phase of the light run: the start instant is taken before the state is written.
std::chrono::steady_clock::time_point open_phase(const AgentRunner& runner, Phase phase, std::stop_token stop) {
  // A stop is noticed before the state advances, so a stopped run does not record a phase it never
  // began.
  throw_if_stopped(stop, "the block");
  const auto started = std::chrono::steady_clock::now();
  advance_phase(runner, phase, "");
  begin_phase(runner, phase);
  return started;
}

// The pass flag of the light run's record: what the gate file says; a file
// that cannot be read has not passed.
// The light run's gate as written; an unreadable report has not passed.
quality::GateVerdict light_quality_verdict(const fs::path& root, std::string_view slug) {
  std::ifstream in(quality::quality_gate_json_path(root, slug), std::ios::binary);
  if (!in) return quality::GateVerdict{};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return quality::GateVerdict{};
  return quality::gate_verdict(text);
}

}  // namespace

// Model failures do not end this run: a missing plan or implementation marks its phase degraded
// and the next step goes on. Stops and other exceptions do leave early, and then no final state or
// run record is written. Offline, the worker calls, build repair and governance catch-up are
// skipped, but scaffolds and the quality gate still run.
PipelineOutcome run_light(const AgentRunner& runner, LiveFlag live, std::stop_token stop) {
  auto lock = state::acquire_run_lock(runner.project_root);
  const phases::LeanFlowPlan profile = phases::lean_flow_plan();
  const std::string slug = quality::resolve_slug(runner);
  const auto services = phases::default_writer_services();

  note_branch_isolated(runner);
  std::vector<PhaseOutcome> outputs;
  runner.events.emit(events::RunStarted{slug, runner.requirement});
  runner.say(i18n::t_args("plan.light_profile", {team::task_kind_name(profile.kind), i18n::t("plan.light_note")}));

  // spec: a short plan of the minimal edit.
  auto started = open_phase(runner, Phase::Spec, stop);
  bool plan_failed = false;
  if (live) {
    runner.say(std::string(i18n::t("plan.light_spec")));
    const auto plan = run_phase_worker(std::string(kLightPlanSystem), "Trivial change: " + runner.requirement, runner,
                                       *runner.runtime, Phase::Spec, stop);
    // Must come before the reply is judged, since a worker cut short by a stop may also return
    // nothing and would be counted as a failed plan.
    throw_if_stopped(stop, "the block");
    if (plan) write_light_plan(runner.project_root, slug, *plan);
    else plan_failed = true;
  }
  // The scaffold runs after the plan is written, so it can keep that plan and fill in a skeleton
  // only where none is found.
  outputs.push_back(
      mark_phase_degraded(runner, Phase::Spec, phases::scaffold_execution_plan(runner, services), plan_failed));
  append_phase_timing(runner, Phase::Spec, started);

  // frontend: the implementation itself.
  started = open_phase(runner, Phase::Frontend, stop);
  bool implement_failed = false;
  if (live) {
    runner.say(std::string(i18n::t("plan.light_build")));
    WorkerCallOptions small;
    small.small_change = true;
    const auto reply = run_phase_worker_with(std::string(kLightImplementSystem), runner.requirement, runner,
                                             *runner.runtime, Phase::Frontend, stop, small);
    throw_if_stopped(stop, "the block");
    implement_failed = !reply.has_value();
  }
  outputs.push_back(mark_phase_degraded(runner, Phase::Frontend,
                                        phases::scaffold_frontend_notes(runner, profile.kind, services),
                                        implement_failed));
  append_phase_timing(runner, Phase::Frontend, started);
  if (live) {
    // Build repair goes before the governance catch-up, so the catch-up also covers what the
    // repair changed.
    repair_build_failure(runner, Phase::Frontend, live, stop);
    throw_if_stopped(stop, "the block");
    governance_catch_up(runner, Phase::Frontend, stop);
    throw_if_stopped(stop, "the block");
  }
  // An adopted project's contract follows the change: a route it added is judged and proven with the rest.
  (void)adopt::refresh_adopted_contract(runner.project_root);

  // quality: the gate and the build verification.
  started = open_phase(runner, Phase::Quality, stop);
  PhaseOutcome gate;
  gate.artifacts = verify::judge_quality_gate(runner, static_cast<std::uint8_t>(profile.kind));
  gate.phase = Phase::Quality;
  // The quality phase is never marked degraded here; a failing gate shows in the verdict and the
  // run record instead.
  outputs.push_back(mark_phase_degraded(runner, Phase::Quality, std::move(gate), false));
  append_phase_timing(runner, Phase::Quality, started);
  check_real_source_written(runner, Phase::Quality, live);
  throw_if_stopped(stop, "the block");

  // Read back from the gate's report, so it must follow the judging step above; a missing report
  // gives the default verdict.
  quality::GateVerdict verdict = light_quality_verdict(runner.project_root, slug);
  // Copied out because `verdict` is moved into the returned outcome.
  const bool passed = verdict.passed;
  state::WorkflowState final_state;
  final_state.phase = std::string(state::phase_name(Phase::Quality));
  final_state.slug = slug;
  final_state.requirement = runner.requirement;
  final_state.last_transition_at = timefmt::utc_now();
  final_state.note = "Light pipeline complete.";
  final_state.backend = runner.backend;
  final_state.spec_version = std::string(state::kSpecVersion);
  // Saved while the lock is still held, so another starter cannot write its first state in
  // between.
  state::save_workflow_state(runner.project_root, final_state);

  // Counts the artifacts before `outputs` is moved into the result below.
  append_run_record(runner, Phase::Quality, passed, artifact_count(outputs));
  report_degraded_phases(runner);
  runner.events.emit(events::BlockComplete{std::nullopt, Phase::Quality});
  lock.release();
  return PipelineOutcome{std::move(outputs), std::nullopt, Phase::Quality, std::move(verdict)};
}

}  // namespace tolvar::agent::pipeline
