#pragma once

// The first half of the run from the approved documents to the preview: the
// task type of the requirement, the binding contract distilled from the three
// approved documents, the `spec` phase (execution plan and task list under
// the phase budget) and the PRD coverage check that warns or, in strict
// mode, stops the run at `docs_confirm` before any code is written.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/state/config.hpp"
#include "agent/team/task_kind.hpp"
#include "agent/team/task_profile.hpp"

namespace tolvar::agent::pipeline {

using team::TaskProfile;

// The profile of the runner's requirement.
TaskProfile task_profile_for(std::string_view requirement);

// The profile of a known task type, with its fixed phase list.
TaskProfile task_profile_of(team::TaskKind kind);

// "[plan] 任务类型 <type> 仅产出文档/调研 — …": the stop of a task type
// that needs no implementation.
std::string documents_only_line(team::TaskKind kind);

// Distils the approved PRD, architecture and UI/UX documents into
// `output/<slug>-contract.md`, which every later build prompt carries. The
// old contract is deleted before the call; a blank reply leaves none.
// Skipped (nothing deleted, nothing said) when all three documents are blank.
void distil_pipeline_contract(const AgentRunner& runner, std::string_view slug, std::stop_token stop = {});

// Runs `work` under the phase budget (`phase_budget_secs`). True when it
// finished in time; false when the budget ran out first (the work was
// stopped and joined, and the "[warn] … 阶段超出时间预算" line sent) or when
// `stop` ended it (no line). A budget too large for the clock never runs out.
bool run_within_phase_budget(const AgentRunner& runner, state::Phase phase,
                             const std::function<void(std::stop_token)>& work, std::stop_token stop,
                             const WaitClock& clock = steady_wait_clock());

// The `spec` phase from begin to timing: with a base the worker's plan under
// the phase budget, in every case the kept-or-skeleton plan and the task
// list, the degraded marking and the timing line. Throws when the scaffold
// or the marking fails.
PhaseOutcome run_spec_phase(const AgentRunner& runner, std::string_view slug, bool uses_base,
                            std::stop_token stop = {});

// Strict coverage: the configuration's `strict_coverage`, the runner's flag
// or `TOLVAR_STRICT_COVERAGE` exactly "1".
bool strict_coverage_on(const state::ProjectConfig& config, const AgentRunner& runner);

// The two coverage lines for uncovered ids: the warning, and the strict stop.
std::string coverage_warning_line(const std::vector<std::string>& uncovered);
// The stop names `continue` as `surface` takes it.
std::string coverage_stop_line(const std::vector<std::string>& uncovered, Surface surface = Surface::Ui);

// The spec-to-preview body for a requirement already profiled (the body
// of `run_spec_to_preview`, which profiles the runner's requirement).
PipelineOutcome run_spec_to_preview_as(const AgentRunner& runner, const TaskProfile& profile, LiveFlag live,
                                       std::stop_token stop = {});

}  // namespace tolvar::agent::pipeline
