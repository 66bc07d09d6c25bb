// Redo of one phase: the phase's artefacts are produced again with the
// previous run's context (same requirement, slug and documents), its
// `.DEGRADED` markers cleared when the new attempt is sound, and the time
// recorded. The run does not move: no workflow state is written and no gate
// is opened, so the run continues afterwards from wherever it stood.

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "agent/phases/delivery_artifacts.hpp"
#include "core/atomic_write.hpp"
#include "agent/phases/git.hpp"
#include "agent/phases/personas.hpp"
#include "agent/phases/writers.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/expert_knowledge.hpp"
#include "agent/pipeline/run_control.hpp"
#include "agent/quality/backend_notes.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/run_lock.hpp"
#include "agent/team/condense.hpp"
#include "agent/team/knowledge_section.hpp"
#include "agent/verify/delivery_services.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "runtime/errors.hpp"

namespace tolvar::agent::pipeline {

namespace fs = std::filesystem;

namespace {

using state::Phase;

struct Produced {
  PhaseOutcome outcome;
  bool degraded = false;
};

// The knowledge section of the research prompt; a redo has neither a query
// vector nor an expanded query.
std::optional<std::string> worker(const AgentRunner& runner, phases::PromptPair prompt, Phase phase,
                                  std::stop_token stop) {
  auto reply = run_phase_worker(std::move(prompt.system), std::move(prompt.user), runner, *runner.runtime, phase, stop);
  throw_if_stopped(stop, "the redo");
  return reply;
}

Produced redo_research(const AgentRunner& runner, std::string_view slug, LiveFlag live, std::stop_token stop) {
  std::optional<std::string> reply;
  if (live) {
    auto prompt = phases::research_prompt(slug, runner.requirement, team::render_knowledge_section(runner));
    prompt = load_expert_knowledge(runner, std::move(prompt), {"product-manager"});
    reply = worker(runner, std::move(prompt), Phase::Research, stop);
  }
  auto outcome = phases::scaffold_research(runner, reply, phases::default_writer_services());
  return {std::move(outcome), live && !reply};
}

Produced redo_docs(const AgentRunner& runner, std::string_view slug, LiveFlag live, std::stop_token stop) {
  const std::string research = read_output_doc(runner.project_root, slug, "research");
  phases::CoreDrafts drafts{};
  if (live) {
    drafts = run_docs_phase(runner, research.empty() ? std::nullopt : std::optional<std::string>(research), stop);
    throw_if_stopped(stop, "the redo");
  }
  auto outcome = phases::scaffold_core_docs(runner, drafts, phases::default_writer_services());
  const bool none_came = !drafts[0] && !drafts[1] && !drafts[2];
  return {std::move(outcome), live && none_came};
}

// The execution plan the base wrote, kept as it came; a failed write leaves
// the writer to fall back on its skeleton.
void write_plan_reply(const fs::path& root, std::string_view slug, std::string_view reply) {
  std::error_code ec;
  fs::create_directories(root / "output", ec);
  try {
    write_atomic(root / fmt::format("output/{}-execution-plan.md", slug), reply);
  } catch (const std::exception&) {
    // The writer falls back on its skeleton.
  }
}

Produced redo_spec(const AgentRunner& runner, std::string_view slug, LiveFlag live, std::stop_token stop) {
  std::optional<std::string> reply;
  if (live) {
    const std::string prd = team::condense_markdown(read_output_doc(runner.project_root, slug, "prd"), 2000);
    const std::string arch = team::condense_markdown(read_output_doc(runner.project_root, slug, "architecture"), 2000);
    const std::string excerpts = fmt::format("PRD excerpt:\n{}\n\nArchitecture excerpt:\n{}", prd, arch);
    phases::PromptPair prompt{
        fmt::format("Role: senior engineering manager.\nWrite an execution plan with sprint breakdown, coding "
                    "standards, and definition of done. Based on these approved documents:\n\n{}",
                    excerpts),
        fmt::format("Write the execution plan for: {}", runner.requirement)};
    reply = worker(runner, std::move(prompt), Phase::Spec, stop);
    if (reply) write_plan_reply(runner.project_root, slug, *reply);
  }
  auto outcome = phases::scaffold_execution_plan(runner, phases::default_writer_services());
  return {std::move(outcome), live && !reply};
}

// A build phase's base turn, judged by what it changed on disk: no reply, or
// docs that read back empty, degrade the phase; a reply that changed no file
// degrades it with a warning; otherwise the build is checked and repaired once.
bool build_turn_degraded(const AgentRunner& runner, phases::PromptPair prompt, Phase phase, bool docs_degraded,
                         LiveFlag live, std::stop_token stop) {
  const auto before = phases::git_status_porcelain(runner.project_root);
  const auto reply = worker(runner, std::move(prompt), phase, stop);
  if (!reply || docs_degraded) return true;
  const auto after = phases::git_status_porcelain(runner.project_root);
  if (before && after && phases::same_worktree_status(*before, *after)) {
    runner.say(i18n::t_args("degraded.no_changes", {state::phase_name(phase)}));
    return true;
  }
  repair_build_failure(runner, phase, live, stop);
  throw_if_stopped(stop, "the redo");
  return false;
}

Produced redo_frontend(const AgentRunner& runner, std::string_view slug, LiveFlag live, std::stop_token stop) {
  bool degraded = false;
  if (live) {
    const auto uiux = read_approved_doc(runner, slug, "uiux");
    const auto arch = read_approved_doc(runner, slug, "architecture");
    const auto prd = read_approved_doc(runner, slug, "prd");
    const bool docs_degraded = uiux.degraded || arch.degraded || prd.degraded;
    auto prompt = phases::frontend_prompt(slug, runner.requirement, team::condense_markdown(uiux.text, 3000),
                                          team::condense_markdown(arch.text, 2000),
                                          team::condense_markdown(prd.text, 1500));
    prompt = load_expert_knowledge(runner, std::move(prompt), {"frontend-lead", "uiux-designer"});
    degraded = build_turn_degraded(runner, std::move(prompt), Phase::Frontend, docs_degraded, live, stop);
  }
  // A redo opens no gate, whatever the kind's chain says after the frontend.
  auto outcome =
      phases::scaffold_frontend_notes(runner, team::TaskKind::Greenfield, phases::default_writer_services());
  outcome.gate.reset();
  return {std::move(outcome), degraded};
}

Produced redo_backend(const AgentRunner& runner, std::string_view slug, LiveFlag live, std::stop_token stop) {
  bool degraded = false;
  if (live) {
    const auto arch = read_approved_doc(runner, slug, "architecture");
    const auto prd = read_approved_doc(runner, slug, "prd");
    const bool docs_degraded = arch.degraded || prd.degraded;
    auto prompt = phases::backend_prompt(slug, runner.requirement, team::condense_markdown(arch.text, 3000),
                                         team::condense_markdown(prd.text, 1500));
    prompt = load_expert_knowledge(runner, std::move(prompt), {"backend-lead", "architect"});
    degraded = build_turn_degraded(runner, std::move(prompt), Phase::Backend, docs_degraded, live, stop);
  }
  PhaseOutcome outcome;
  outcome.artifacts.push_back(quality::write_backend_notes(runner));
  outcome.phase = Phase::Backend;
  return {std::move(outcome), degraded};
}

Produced redo_quality(const AgentRunner& runner, LiveFlag live) {
  PhaseOutcome outcome = evaluate_quality_gate_step(runner);
  // Its events and verification rows stand; its verdict changes nothing here.
  check_real_source_written(runner, Phase::Quality, live);
  return {std::move(outcome), false};
}

Produced redo_delivery(const AgentRunner& runner, std::string_view slug, LiveFlag live, std::stop_token stop) {
  std::optional<std::string> reply;
  if (live) {
    const std::string arch = team::condense_markdown(read_output_doc(runner.project_root, slug, "architecture"), 2000);
    auto prompt = phases::delivery_recipe_prompt(slug, runner.requirement, arch);
    prompt = load_expert_knowledge(runner, std::move(prompt), {"devops"});
    reply = worker(runner, std::move(prompt), Phase::Delivery, stop);
  }
  PhaseOutcome outcome;
  outcome.artifacts = phases::write_delivery_artifacts(runner, verify::default_delivery_services());
  outcome.phase = Phase::Delivery;
  return {std::move(outcome), live && !reply};
}

Produced produce(const AgentRunner& runner, Phase phase, std::string_view slug, LiveFlag live, std::stop_token stop) {
  switch (phase) {
    case Phase::Research:
      return redo_research(runner, slug, live, stop);
    case Phase::Docs:
      return redo_docs(runner, slug, live, stop);
    case Phase::Spec:
      return redo_spec(runner, slug, live, stop);
    case Phase::Frontend:
      return redo_frontend(runner, slug, live, stop);
    case Phase::Backend:
      return redo_backend(runner, slug, live, stop);
    case Phase::Quality:
      return redo_quality(runner, live);
    case Phase::Delivery:
      return redo_delivery(runner, slug, live, stop);
    case Phase::DocsConfirm:
    case Phase::PreviewConfirm:
      break;
  }
  throw Error(fmt::format("`{}` has no artefact to redo", state::phase_name(phase)));
}

}  // namespace

PipelineOutcome run_redo(const AgentRunner& runner, state::Phase phase, LiveFlag live, std::stop_token stop) {
  auto lock = state::acquire_run_lock(runner.project_root);
  const std::string_view name = state::phase_name(phase);
  runner.say(i18n::t_args("redo.phase_start", {name}));
  begin_phase(runner, phase);

  if (phase == Phase::DocsConfirm || phase == Phase::PreviewConfirm) {
    runner.say(i18n::t_args("redo.phase_is_gate", {name, next_step_command(runner, state::NextStep::Continue),
                                                   next_step_command(runner, state::NextStep::Revise)}));
    PhaseOutcome gate_outcome;
    gate_outcome.phase = phase;
    return PipelineOutcome{{std::move(gate_outcome)}, std::nullopt, phase};
  }

  const auto started = std::chrono::steady_clock::now();
  const std::string slug = quality::resolve_slug(runner);
  Produced produced = produce(runner, phase, slug, live, stop);
  // The run does not move, so no gate opens: a gate event would send the
  // user to approve a gate the run is not at.
  produced.outcome.gate.reset();

  PhaseOutcome outcome = mark_phase_degraded(runner, phase, std::move(produced.outcome), produced.degraded);
  append_phase_timing(runner, phase, started);
  if (!produced.degraded) {
    for (const auto& artifact : outcome.artifacts) {
      std::error_code ignored;
      fs::remove(degraded_marker(artifact), ignored);
    }
    runner.say(i18n::t_args("redo.phase_done", {name}));
  }
  report_degraded_phases(runner);
  runner.events.emit(events::BlockComplete{std::nullopt, phase});
  lock.release();
  return PipelineOutcome{{std::move(outcome)}, std::nullopt, phase};
}

}  // namespace tolvar::agent::pipeline
