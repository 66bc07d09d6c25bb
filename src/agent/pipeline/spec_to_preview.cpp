// The run between the two confirmation gates: from the approved documents
// (`docs_confirm`) through the execution plan and the frontend build to the
// preview (`preview_confirm`). Only the run lock, the workflow-state writes,
// the scaffolds' file writes and the degraded marking end it with an error;
// base failures, time-outs and reviews degrade a phase or drop advice.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "agent/phases/git.hpp"
#include "agent/phases/writers.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/frontend_phase.hpp"
#include "agent/pipeline/preview_review.hpp"
#include "agent/pipeline/spec_phase.hpp"
#include "agent/quality/coverage.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/config.hpp"
#include "agent/state/run_lock.hpp"
#include "core/error.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

using state::Gate;
using state::Phase;

// The frontend build with its degraded tests. True when the phase counts as
// degraded: the budget ran out, no reply came, an approved document read back
// empty, the work tree did not change, or no real source file was added —
// the last three tested in this order, only after a reply in time.
bool build_frontend(const AgentRunner& runner, std::string_view slug, bool has_docs, std::stop_token stop) {
  runner.say(std::string(i18n::t("phase_line.frontend")));
  const auto status_before = phases::git_status_porcelain(runner.project_root);
  const std::size_t sources_before = phases::count_source_files(runner.project_root);
  const auto read = [&](std::string_view kind) {
    return has_docs ? read_approved_doc(runner, slug, kind) : ApprovedDoc{};
  };
  const ApprovedDoc uiux = read("uiux");
  const ApprovedDoc architecture = read("architecture");
  const ApprovedDoc prd = read("prd");
  // A lane without the documents has none to read back.
  const bool reads_degraded = has_docs && (uiux.degraded || architecture.degraded || prd.degraded);
  const ApprovedDocs docs{uiux.text, architecture.text, prd.text};

  std::optional<std::string> reply;
  const bool in_time = run_within_phase_budget(
      runner, Phase::Frontend, [&](std::stop_token own) { reply = run_frontend_build(runner, slug, docs, own); },
      stop);
  if (!in_time || !reply) return true;
  if (reads_degraded) return true;
  if (warn_if_no_file_changes(runner, Phase::Frontend, status_before, phases::git_status_porcelain(runner.project_root)))
    return true;
  return warn_if_source_count_flat(runner, Phase::Frontend, sources_before, phases::count_source_files(runner.project_root));
}

// Build repair, governance fix and the reviews of the preview. Advice only:
// none of them stops the run or changes its gate.
void review_frontend(const AgentRunner& runner, std::string_view slug, bool uses_base, std::stop_token stop) {
  repair_build_failure(runner, Phase::Frontend, uses_base, stop);
  if (!uses_base) return;
  throw_if_stopped(stop, "the spec-to-preview block");
  governance_catch_up(runner, Phase::Frontend, stop);
  throw_if_stopped(stop, "the spec-to-preview block");
  run_design_review(runner, slug, stop);
  throw_if_stopped(stop, "the spec-to-preview block");
  run_preview_review(runner, slug, stop);
  throw_if_stopped(stop, "the spec-to-preview block");
  std::vector<std::string> advice;
  const bool in_time = run_within_phase_budget(
      runner, Phase::Frontend,
      [&](std::stop_token own) { advice = run_team_cross_review(runner, preview_team_seats(runner), own); }, stop);
  if (!in_time) return;
  if (const auto block = team_advice_block(advice)) runner.say(*block);
}

}  // namespace

PipelineOutcome run_spec_to_preview(const AgentRunner& runner, LiveFlag live, std::stop_token stop) {
  return run_spec_to_preview_as(runner, task_profile_for(runner.requirement), live, stop);
}

PipelineOutcome run_spec_to_preview_as(const AgentRunner& runner, const TaskProfile& profile, LiveFlag live,
                                       std::stop_token stop) {
  const state::RunLock lock = state::acquire_run_lock(runner.project_root);
  const bool uses_base = live && runner.runtime && !runner.runtime->is_offline();
  const state::ProjectConfig config = state::load_project_config(runner.project_root);

  if (!profile.needs_implementation()) {
    runner.say(documents_only_line(profile.kind));
    runner.events.emit(events::BlockComplete{std::nullopt, Phase::DocsConfirm});
    return PipelineOutcome{{}, std::nullopt, Phase::DocsConfirm};
  }
  const bool has_frontend = profile.includes(Phase::Frontend);
  throw_if_stopped(stop, "the spec-to-preview block");
  advance_phase(runner, Phase::Spec, "");
  const std::string slug = quality::resolve_slug(runner);

  if (uses_base) distil_pipeline_contract(runner, slug, stop);
  throw_if_stopped(stop, "the spec-to-preview block");

  PipelineOutcome result;
  result.outcomes.push_back(run_spec_phase(runner, slug, uses_base, stop));
  throw_if_stopped(stop, "the spec-to-preview block");

  const std::vector<std::string> uncovered = quality::requirement_coverage(runner.project_root, slug);
  if (!uncovered.empty()) {
    if (strict_coverage_on(config, runner)) {
      runner.say(coverage_stop_line(uncovered, runner.surface));
      advance_phase(runner, Phase::Spec, state::gate_name(Gate::DocsConfirm));
      runner.events.emit(events::BlockComplete{Gate::DocsConfirm, Phase::Spec});
      result.gate = Gate::DocsConfirm;
      result.phase = Phase::Spec;
      return result;
    }
    runner.say(coverage_warning_line(uncovered));
  }

  advance_phase(runner, Phase::Frontend, "");
  const auto frontend_start = std::chrono::steady_clock::now();
  // A lane without frontend work only records the frontend notes: the phase
  // is not announced as started, its skip line says what happens instead.
  if (has_frontend) {
    begin_phase(runner, Phase::Frontend);
  } else {
    runner.say(i18n::t_args("plan.no_frontend", {team::task_kind_name(profile.kind)}));
  }
  const bool degraded = uses_base && has_frontend && build_frontend(runner, slug, profile.includes(Phase::Docs), stop);
  throw_if_stopped(stop, "the spec-to-preview block");
  PhaseOutcome notes = phases::scaffold_frontend_notes(runner, profile.kind, phases::default_writer_services());
  // Marking sends the gate-opened event now, so the reviews' advice below
  // arrives while the gate is already shown.
  notes = mark_phase_degraded(runner, Phase::Frontend, std::move(notes), degraded);
  append_phase_timing(runner, Phase::Frontend, frontend_start);
  const std::optional<Gate> gate = notes.gate;
  result.outcomes.push_back(std::move(notes));

  if (has_frontend) review_frontend(runner, slug, uses_base, stop);
  throw_if_stopped(stop, "the spec-to-preview block");

  advance_phase(runner, Phase::PreviewConfirm, gate ? state::gate_name(*gate) : std::string_view());
  report_degraded_phases(runner);
  runner.events.emit(events::BlockComplete{gate, Phase::PreviewConfirm});
  result.gate = gate;
  result.phase = Phase::PreviewConfirm;
  return result;
}

}  // namespace tolvar::agent::pipeline
