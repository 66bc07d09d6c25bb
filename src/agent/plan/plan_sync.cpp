/*
 * Brings step statuses into line with changed documents and with the run's progress, then saves
 * the plan. Changed document names become artifact kinds, steps whose seats declare those kinds
 * are stale, and staleness spreads along depends_on before the steps return to pending. Detection
 * works on its own copy loaded from disk and saves nothing, while the functions given an optional
 * plan change or save the caller's plan and do nothing without one. Of these functions, only the
 * two persist ones record artifact versions.
 */
#include "agent/plan/plan_sync.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "agent/plan/plan_file.hpp"
#include "agent/plan/schedule.hpp"
#include "agent/plan/seat_inputs.hpp"
#include "agent/state/artifact_versions.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/text.hpp"

namespace tolvar::agent::plan {

namespace fs = std::filesystem;
using records::ArtifactKind;

namespace {

// A document name not listed here gives no kinds, so its change marks nothing. "uiux", for
// example, gives Uiux and DesignTokens, which only the frontend engineer's seat declares.
std::vector<ArtifactKind> kinds_affected_by_document(std::string_view document) {
  if (document == "prd") return {ArtifactKind::Prd, ArtifactKind::Acceptance};
  if (document == "architecture") return {ArtifactKind::Architecture, ArtifactKind::ApiContract, ArtifactKind::DataModel};
  if (document == "uiux") return {ArtifactKind::Uiux, ArtifactKind::DesignTokens};
  return {};
}

bool step_consumes_any(const PlanStep& step, const std::set<ArtifactKind>& kinds) {
  for (ArtifactKind k : seat_declared_inputs(step.seat))
    if (kinds.contains(k)) return true;
  return false;
}

// The first step with the id wins. The pointer leads into plan.steps, so it holds only until that
// vector is resized.
PlanStep* find_synced_step(Plan& plan, std::string_view id) {
  for (PlanStep& step : plan.steps)
    if (step.id == id) return &step;
  return nullptr;
}

}  // namespace

// The present status plays no part: done, active and blocked steps go back to pending too. For a
// changed "prd", the architect, designer, frontend and QA steps match directly through Prd or
// Acceptance, while a backend step is marked only if it lies downstream of a marked one.
std::vector<std::string> mark_stale_steps(Plan& plan, const std::vector<std::string>& changed_kinds) {
  std::set<ArtifactKind> affected;
  for (const std::string& doc : changed_kinds)
    for (ArtifactKind k : kinds_affected_by_document(doc)) affected.insert(k);
  std::vector<std::string> marked;
  if (affected.empty()) return marked;

  // Dependents by the id they wait on; a worklist spreads staleness
  // downstream without repeated passes over long chains.
  std::unordered_map<std::string, std::vector<std::size_t>> dependents;
  for (std::size_t i = 0; i < plan.steps.size(); ++i)
    for (const std::string& dep : plan.steps[i].depends_on) dependents[dep].push_back(i);

  std::vector<bool> stale(plan.steps.size(), false);
  std::deque<std::size_t> work;
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    if (step_consumes_any(plan.steps[i], affected)) {
      stale[i] = true;
      work.push_back(i);
    }
  }
  while (!work.empty()) {
    const std::size_t i = work.front();
    work.pop_front();
    const auto found = dependents.find(plan.steps[i].id);
    if (found == dependents.end()) continue;
    for (const std::size_t j : found->second) {
      // The flag is set before queueing, so a step reached along two paths is queued once and a
      // cycle in depends_on still ends.
      if (stale[j]) continue;
      stale[j] = true;
      work.push_back(j);
    }
  }
  // Going over the flags by index gives the ids in plan order, not in the order the walk reached
  // them.
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    if (!stale[i]) continue;
    plan.steps[i].status = StepStatus::Pending;
    marked.push_back(plan.steps[i].id);
  }
  return marked;
}

std::optional<Plan> detect_changed_artifacts(const fs::path& root) {
  std::optional<Plan> loaded = load_plan(root);
  if (!loaded) return std::nullopt;
  Plan& plan = *loaded;
  mark_stale_steps(plan, state::changed_document_kinds(root));
  // Staleness is applied first, so a fully done plan counts as having work again once a document
  // it read has changed. A plan with only done and blocked steps gives nothing.
  const bool has_work = std::any_of(plan.steps.begin(), plan.steps.end(), [](const PlanStep& s) {
    return s.status == StepStatus::Pending || s.status == StepStatus::Active;
  });
  if (!has_work) return std::nullopt;
  // ready_plan_steps takes only pending steps, so one loaded as active would not be offered again
  // without this.
  for (PlanStep& step : plan.steps)
    if (step.status == StepStatus::Active) step.status = StepStatus::Pending;
  return loaded;
}

void reset_stale_steps(std::optional<Plan>& plan, const fs::path& root) {
  if (!plan) return;
  mark_stale_steps(*plan, state::changed_document_kinds(root));
  try {
    save_plan(root, *plan);
  } catch (const std::exception&) {
    // Best effort: the plan in memory carries the reset; the next save writes it.
  }
}

// A plan with work left answers first; the workflow state is asked only after that. Phase
// "delivery" with a blank gate counts as finished, while the same phase with a named gate, or a
// different phase, does not.
bool has_unfinished_run(const fs::path& root) {
  if (detect_changed_artifacts(root)) return true;
  const auto recorded = state::read_workflow_state(root);
  if (!recorded) return false;
  return !(recorded->phase == "delivery" && text::trim(recorded->active_gate).empty());
}

void activate_ready_steps(std::optional<Plan>& plan, const events::EventSink& sink) {
  if (!plan) return;
  // The ready list holds const pointers, so ids are copied here and looked up again for a step
  // that can be written. Ready steps that are not builds stay pending.
  std::vector<std::string> ids;
  for (const PlanStep* step : ready_plan_steps(plan->steps))
    if (step->kind == StepKind::Build) ids.push_back(step->id);
  for (const std::string& id : ids) {
    PlanStep* step = find_synced_step(*plan, id);
    if (!step) continue;
    step->status = StepStatus::Active;
    sink.emit(events::PlanStepStatus{step->id, step->title, "active"});
  }
}

// Closes each step that is not done yet, pending and blocked ones included, with one "done" event
// apiece in plan order.
void persist_plan_update(std::optional<Plan>& plan, const fs::path& root, const events::EventSink& sink) {
  if (!plan) return;
  std::vector<std::pair<std::string, std::string>> open;
  for (const PlanStep& step : plan->steps)
    if (step.status != StepStatus::Done) open.emplace_back(step.id, step.title);
  for (const auto& [id, title] : open) {
    if (PlanStep* step = find_synced_step(*plan, id)) step->status = StepStatus::Done;
    sink.emit(events::PlanStepStatus{id, title, "done"});
  }
  try {
    save_plan(root, *plan);
  } catch (const std::exception&) {
    // The plan in memory stays; the versions are recorded all the same.
  }
  state::record_artifact_versions(root);
}

void persist_plan(const std::optional<Plan>& plan, const fs::path& root) {
  if (!plan) return;
  try {
    save_plan(root, *plan);
  } catch (const std::exception&) {
    // The versions are recorded whether or not the save worked.
  }
  state::record_artifact_versions(root);
}

}  // namespace tolvar::agent::plan
