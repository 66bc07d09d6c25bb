#include "agent/pipeline/runner_factory.hpp"

#include <fmt/format.h>

#include <utility>

#include "agent/adopt/adoption.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/run_rules.hpp"
#include "agent/team/coach.hpp"
#include "core/time.hpp"
#include "runtime/offline.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

// The facts of the adoption record; none when it cannot be read.
std::optional<AdoptFacts> load_adopt_facts(const std::filesystem::path& root) {
  const auto report = adopt::load_adopt_report(root);
  if (!report) return std::nullopt;
  return AdoptFacts{report->stack, report->indexed_files, report->api_endpoints};
}

AgentRunner assemble(std::shared_ptr<const runtime::Runtime> runtime, RunnerConfig config) {
  AgentRunner runner;
  runner.brownfield = adopt::is_adopted(config.project_root);
  runner.project_root = std::move(config.project_root);
  runner.slug = std::move(config.slug);
  runner.requirement = std::move(config.requirement);
  runner.backend = std::move(config.backend);
  runner.model = std::move(config.model);
  runner.skip = std::move(config.skip);
  runner.trust = config.trust;
  runner.strict_coverage = config.strict_coverage;
  runner.surface = config.surface;
  runner.runtime = std::move(runtime);
  runner.events = NullSink();
  runner.degraded = std::make_shared<DegradedPhases>();
  // The run starts here: its policy and allow rules are read now and judge
  // the whole run, whatever happens to the files meanwhile.
  runner.rules = std::make_shared<state::RunRules>();
  state::run_rules(runner);
  return runner;
}

}  // namespace

AgentRunner new_runner(RunnerConfig config) {
  return assemble(std::make_shared<const runtime::OfflineRuntime>(), std::move(config));
}

AgentRunner new_runner(std::unique_ptr<host::HostDriver> driver, RunnerConfig config) {
  return assemble(std::shared_ptr<const runtime::Runtime>(std::move(driver)), std::move(config));
}

AgentRunner new_runner_for_runtime(std::unique_ptr<runtime::Runtime> runtime, RunnerConfig config) {
  return assemble(std::shared_ptr<const runtime::Runtime>(std::move(runtime)), std::move(config));
}

std::string worker_label(const AgentRunner& runner) {
  if (!runner.runtime || runner.runtime->is_offline()) return "offline-templates";
  return runner.backend.empty() ? "external-api" : runner.backend;
}

std::string brownfield_detail(const std::optional<AdoptFacts>& facts) {
  if (!facts) return std::string(i18n::t("run.brownfield_baseline"));
  return i18n::t_args("run.brownfield_facts", {facts->stack, std::to_string(facts->indexed_files),
                                               std::to_string(facts->api_endpoints)});
}

std::string brownfield_line(std::string_view detail) {
  return i18n::t_args("run.brownfield_line", {detail});
}

state::WorkflowState init_workflow_state(const AgentRunner& runner) {
  state::WorkflowState first;
  first.phase = std::string(state::phase_name(state::Phase::Research));
  first.active_gate.clear();
  first.slug = quality::resolve_slug(runner);
  first.requirement = runner.requirement;
  first.last_transition_at = timefmt::utc_now();
  first.note = fmt::format("Started run with worker {}: {}", worker_label(runner), runner.requirement);
  first.backend = runner.backend;
  first.base_session_id = std::nullopt;
  first.spec_version = std::string(state::kSpecVersion);
  first.mode = std::string(state::trust_mode_name(runner.trust));

  state::save_workflow_state(runner.project_root, first);

  try {
    team::render_coach_file(runner, state::Phase::Research);
  } catch (...) {
    // The coach file only guides the base; the run goes on without it.
  }

  if (runner.brownfield) runner.say(brownfield_line(brownfield_detail(load_adopt_facts(runner.project_root))));
  return first;
}

state::WorkflowState resume_workflow_state(const AgentRunner& runner, const state::WorkflowState& recorded,
                                           state::Gate gate, bool revising) {
  state::WorkflowState resumed;
  resumed.phase = recorded.phase.empty() ? std::string(state::phase_name(state::Phase::Research)) : recorded.phase;
  resumed.active_gate.clear();
  resumed.slug = quality::resolve_slug(runner);
  resumed.requirement = runner.requirement;
  resumed.last_transition_at = timefmt::utc_now();
  resumed.note = fmt::format("{}{} ({}) with worker {}", kResumedNotePrefix, state::gate_name(gate),
                             revising ? "revision" : "approved", worker_label(runner));
  resumed.backend = runner.backend;
  resumed.base_session_id = recorded.base_session_id;
  resumed.spec_version = std::string(state::kSpecVersion);
  // A revision re-runs one block and waits again: the run's tier stays.
  if (!revising) resumed.mode = std::string(state::trust_mode_name(runner.trust));
  state::save_workflow_state(runner.project_root, resumed);
  return resumed;
}

std::string step_command(const AgentRunner& runner, state::NextStep step, std::string_view argument) {
  const state::StepForm form = runner.surface == Surface::Ui ? state::StepForm::Composer : state::StepForm::Shell;
  std::string command(state::next_step_command(step, form));
  if (!argument.empty()) command.append(" ").append(argument);
  return command;
}

std::string next_step_command(const AgentRunner& runner, state::NextStep step) {
  if (runner.surface == Surface::Ui) return step_command(runner, step);
  return fmt::format("`{}`", step_command(runner, step));
}

}  // namespace tolvar::agent::pipeline
