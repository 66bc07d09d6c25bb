/*
 * Works out which steps can run, in what order and what waits behind them, and applies blocking
 * and re-planning to steps in memory. Readiness is checked against the set of done ids, while
 * downstream questions walk an index from each id to the steps that wait on it. Sets, index and
 * returned pointers refer into the caller's steps, so that vector must not be resized, nor its ids
 * changed, while they are in use. Blocking edits statuses in place, whereas a splice builds a
 * separate candidate and replaces the plan only after its last check.
 */
#include "agent/plan/schedule.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "agent/plan/normalize.hpp"
#include "core/text.hpp"

namespace tolvar::agent::plan {

namespace {

using IdSet = std::unordered_set<std::string_view>;

IdSet done_ids(const std::vector<PlanStep>& steps) {
  IdSet done;
  for (const PlanStep& step : steps)
    if (step.status == StepStatus::Done) done.insert(step.id);
  return done;
}

// A step without dependencies is ready at once, since all_of holds for an empty list. A dependency
// that names no step in the plan is never in the done set, so the step that lists it never becomes
// ready.
bool is_ready(const PlanStep& step, const IdSet& done) {
  if (step.status != StepStatus::Pending) return false;
  return std::all_of(step.depends_on.begin(), step.depends_on.end(),
                     [&](const std::string& dep) { return done.count(dep) != 0; });
}

// Every step id -> ids of the steps that name it in `depends_on`, in plan
// order (an entry listed twice appears twice).
class DependentsIndex {
 public:
  explicit DependentsIndex(const std::vector<PlanStep>& steps) {
    map_.reserve(steps.size());
    // Each id gets its entry before links are added, so a step may depend on one that comes later
    // in the plan. It also lets reach() look up a visited id without checking for a miss.
    for (const PlanStep& step : steps) map_.try_emplace(step.id);
    for (const PlanStep& step : steps)
      for (const std::string& dep : step.depends_on) {
        const auto it = map_.find(dep);
        // A dependency on an id outside the plan is dropped, so stored links lead only to ids that
        // have an entry.
        if (it != map_.end()) it->second.push_back(step.id);
      }
  }

  bool has(std::string_view id) const { return map_.count(id) != 0; }

  // The ids reachable from `id` through the index, `id` itself included.
  IdSet reach(std::string_view id) const {
    IdSet visited;
    const auto start = map_.find(id);
    if (start == map_.end()) return visited;
    visited.insert(start->first);
    std::vector<std::string_view> stack{start->first};
    while (!stack.empty()) {
      const std::string_view current = stack.back();
      stack.pop_back();
      // The visited set is both the result and the guard against cycles. If b and c depend on a,
      // and d on both, reach(a) holds a, b, c and d, with d expanded once, and downstream_count
      // gives 3.
      for (std::string_view next : map_.find(current)->second)
        if (visited.insert(next).second) stack.push_back(next);
    }
    return visited;
  }

  std::size_t downstream_count(std::string_view id) const {
    const IdSet visited = reach(id);
    // An empty set means an unknown id; otherwise the id itself is in the set and is taken off.
    return visited.empty() ? 0 : visited.size() - 1;
  }

 private:
  std::unordered_map<std::string_view, std::vector<std::string_view>> map_;
};

std::string trimmed(std::string_view id) { return std::string(text::trim(id)); }

}  // namespace

// The pointers lead into `steps`. Statuses may be changed through the vector afterwards, but the
// list is not brought up to date.
std::vector<const PlanStep*> ready_plan_steps(const std::vector<PlanStep>& steps) {
  const IdSet done = done_ids(steps);
  std::vector<const PlanStep*> out;
  for (const PlanStep& step : steps)
    if (is_ready(step, done)) out.push_back(&step);
  return out;
}

std::size_t downstream_step_count(const std::vector<PlanStep>& steps, std::string_view id) {
  return DependentsIndex(steps).downstream_count(id);
}

std::vector<const PlanStep*> next_plan_steps(const std::vector<PlanStep>& steps) {
  std::vector<const PlanStep*> ready = ready_plan_steps(steps);
  // With no more than one ready step there is nothing to order, so the index is not built.
  if (ready.size() < 2) return ready;
  // Only the ready steps' counts decide the order, so only those are walked.
  const DependentsIndex index(steps);
  std::vector<std::pair<std::size_t, const PlanStep*>> keyed;
  keyed.reserve(ready.size());
  for (const PlanStep* step : ready) keyed.emplace_back(index.downstream_count(step->id), step);
  // Ready steps A, B and C with counts 1, 3 and 3 come out as B, C, A.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) ready[i] = keyed[i].second;
  return ready;
}

// The walk passes through steps of any status, so a pending step behind a done one is still
// listed. Blocking differs here: it spreads through pending steps alone.
std::vector<std::string> pending_downstream_step_ids(const std::vector<PlanStep>& steps, std::string_view id) {
  std::vector<std::string> out;
  const DependentsIndex index(steps);
  if (!index.has(id)) return out;
  IdSet downstream = index.reach(id);
  // reach() includes its starting id, which would be listed too if that step is pending.
  downstream.erase(id);
  for (const PlanStep& step : steps)
    if (step.status == StepStatus::Pending && downstream.count(step.id) != 0) out.push_back(step.id);
  return out;
}

std::size_t block_downstream_steps(std::vector<PlanStep>& steps, const events::EventSink& sink) {
  IdSet blocked;
  for (const PlanStep& step : steps)
    if (step.status == StepStatus::Blocked) blocked.insert(step.id);
  if (blocked.empty()) return 0;

  // Closing the set with a work list gives the same set as repeated passes in
  // plan order (a pending step joins once any dependency is in the set), but
  // in linear time whatever the order of the steps.
  std::unordered_map<std::string_view, std::vector<std::size_t>> waiting_on;  // dep -> pending steps naming it
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Only pending steps are indexed, so blocking stops at any other status. With A blocked, B
    // active on A and C pending on B, neither B nor C changes.
    if (steps[i].status != StepStatus::Pending) continue;
    for (const std::string& dep : steps[i].depends_on) waiting_on[dep].push_back(i);
  }
  std::vector<std::string_view> work(blocked.begin(), blocked.end());
  while (!work.empty()) {
    const std::string_view id = work.back();
    work.pop_back();
    const auto it = waiting_on.find(id);
    if (it == waiting_on.end()) continue;
    for (std::size_t i : it->second)
      if (blocked.insert(steps[i].id).second) work.push_back(steps[i].id);
  }

  std::vector<std::pair<std::string, std::string>> changed;
  // The list is complete before a status is written, so the pending test sees the statuses as they
  // were on entry.
  for (const PlanStep& step : steps)
    if (step.status == StepStatus::Pending && blocked.count(step.id) != 0) changed.emplace_back(step.id, step.title);

  // Each change goes to the first step with the collected id.
  std::unordered_map<std::string, std::size_t> first_with_id;
  for (std::size_t i = 0; i < steps.size(); ++i) first_with_id.try_emplace(steps[i].id, i);
  for (auto& [id, title] : changed) {
    steps[first_with_id.at(id)].status = StepStatus::Blocked;
    sink.emit(events::PlanStepStatus{id, title, std::string(status_name(StepStatus::Blocked))});
  }
  return changed.size();
}

bool splice_replan(Plan& plan, const std::unordered_set<std::string>& replaced_ids, std::vector<PlanStep> new_steps) {
  if (new_steps.empty()) return false;

  // The ids of steps about to be replaced count as old too. If s2 is replaced by a lone new step
  // also called s2, the re-plan is turned down; one that brings s3 goes on.
  std::unordered_set<std::string> old_ids;
  for (const PlanStep& step : plan.steps) old_ids.insert(trimmed(step.id));
  const bool brings_new = std::any_of(new_steps.begin(), new_steps.end(), [&](const PlanStep& step) {
    const std::string id = trimmed(step.id);
    return !id.empty() && old_ids.count(id) == 0;
  });
  if (!brings_new) return false;

  // Statuses of kept steps are set aside under trimmed ids and put back after normalising, so they
  // do not depend on what normalisation does to a status.
  std::unordered_map<std::string, StepStatus> kept_status;
  Plan candidate;
  for (const PlanStep& step : plan.steps) {
    if (replaced_ids.count(step.id) != 0) continue;
    kept_status.insert_or_assign(trimmed(step.id), step.status);
    candidate.steps.push_back(step);
  }
  for (PlanStep& step : new_steps) candidate.steps.push_back(std::move(step));
  candidate.risks = plan.risks;
  candidate.open_questions = plan.open_questions;

  std::optional<Plan> result = normalized(std::move(candidate), std::nullopt);
  // Up to here only the candidate has been changed, so a failed normalisation leaves the caller's
  // plan as it was.
  if (!result) return false;
  for (PlanStep& step : result->steps)
    if (const auto it = kept_status.find(step.id); it != kept_status.end()) step.status = it->second;

  // The earlier check saw the raw new steps. This one looks at what is left after normalising and
  // refuses a result in which only old ids remain.
  if (!old_ids.empty() && std::all_of(result->steps.begin(), result->steps.end(),
                                      [&](const PlanStep& step) { return old_ids.count(step.id) != 0; }))
    return false;

  plan = std::move(*result);
  return true;
}

std::string plan_step_line(const PlanStep& step) {
  return fmt::format("{} \u00b7 {} ({})", step.id, step.title, seat_id(step.seat));
}

// `steps` and `statuses` run in parallel: the same index in both describes the same step.
events::PlanPosted plan_posted_event(const std::vector<PlanStep>& steps) {
  events::PlanPosted event;
  event.steps.reserve(steps.size());
  event.statuses.reserve(steps.size());
  for (const PlanStep& step : steps) {
    event.steps.push_back(plan_step_line(step));
    event.statuses.emplace_back(status_name(step.status));
    if (step.status == StepStatus::Done) ++event.done;
  }
  event.total = steps.size();
  return event;
}

}  // namespace tolvar::agent::plan
