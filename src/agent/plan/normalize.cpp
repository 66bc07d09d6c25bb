#include "agent/plan/normalize.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/plan/step_purpose.hpp"
#include "agent/state/log.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"

namespace tolvar::agent::plan {

namespace {

bool is_build(const PlanStep& s) { return s.kind == StepKind::Build; }

bool is_code_step(const PlanStep& s) {
  return is_build(s) && (s.seat == Seat::FrontendEngineer || s.seat == Seat::BackendEngineer);
}

bool is_contract_step(const PlanStep& s) {
  return is_build(s) && (s.seat == Seat::Architect || s.acceptance == AcceptanceSpec::Contract);
}

bool is_test_author_step(const PlanStep& s) { return is_build(s) && s.seat == Seat::QaEngineer; }

// A step that writes the engineering seats' code. QA's own step is left out: its tests come before the code exists, so they are loaded at that step and run at the end.
bool is_engineering_build_step(const PlanStep& s) { return step_purpose(s) == StepPurpose::Code; }

// A build step whose completion nothing but "some source exists" would prove.
bool is_bare(const PlanStep& s) {
  if (!is_build(s)) return false;
  if (s.acceptance != AcceptanceSpec::SourcePresent && s.acceptance != AcceptanceSpec::TurnSettled) return false;
  return std::all_of(s.evidence.begin(), s.evidence.end(),
                     [](const EvidenceContract& c) { return std::holds_alternative<SourcePresent>(c); });
}

bool is_listed(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Stage 1: trimmed ids, the first step with a given id kept, blank ids removed.
std::vector<PlanStep> unique_steps(std::vector<PlanStep> steps) {
  std::vector<PlanStep> out;
  std::unordered_set<std::string> seen;
  for (PlanStep& step : steps) {
    std::string id(text::trim(step.id));
    if (id.empty() || !seen.insert(id).second) continue;
    step.id = std::move(id);
    out.push_back(std::move(step));
  }
  return out;
}

// Stage 2: titles trimmed, dependencies only on other steps of the plan, all pending.
void clean_steps(std::vector<PlanStep>& steps) {
  std::unordered_set<std::string> ids;
  for (const PlanStep& step : steps) ids.insert(step.id);
  for (PlanStep& step : steps) {
    step.title = std::string(text::trim(step.title));
    std::vector<std::string> deps;
    for (const std::string& entry : step.depends_on) {
      std::string dep(text::trim(entry));
      if (dep != step.id && ids.count(dep) != 0) deps.push_back(std::move(dep));
    }
    step.depends_on = std::move(deps);
    step.status = StepStatus::Pending;
  }
}

// Stage 3: every code step waits for every contract step.
void enforce_contract_first(std::vector<PlanStep>& steps) {
  std::vector<std::string> contract_ids;
  for (const PlanStep& step : steps)
    if (is_contract_step(step)) contract_ids.push_back(step.id);
  if (contract_ids.empty()) return;
  for (PlanStep& step : steps) {
    if (!is_code_step(step)) continue;
    for (const std::string& id : contract_ids)
      if (id != step.id && !is_listed(step.depends_on, id)) step.depends_on.push_back(id);
  }
}

// Stage 4: tests are written from the contract, not from the code they test.
void enforce_test_authoring_independence(std::vector<PlanStep>& steps) {
  std::unordered_set<std::string> code_ids;
  for (const PlanStep& step : steps)
    if (is_code_step(step)) code_ids.insert(step.id);
  for (PlanStep& step : steps) {
    if (!is_test_author_step(step)) continue;
    std::erase_if(step.depends_on, [&](const std::string& dep) { return code_ids.count(dep) != 0; });
  }
}

// Stage 5: an iterative depth-first walk in plan order; an edge back to a step
// on the current path is dropped (the deeper step's dependency on its ancestor).
void break_cycles(std::vector<PlanStep>& steps) {
  enum class Mark : unsigned char { Unvisited, OnPath, Finished };
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) index.emplace(steps[i].id, i);

  std::vector<Mark> mark(steps.size(), Mark::Unvisited);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // (step, next dependency)
  std::vector<std::pair<std::size_t, std::string>> dropped;

  for (std::size_t root = 0; root < steps.size(); ++root) {
    if (mark[root] != Mark::Unvisited) continue;
    mark[root] = Mark::OnPath;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& [s, k] = stack.back();
      if (k >= steps[s].depends_on.size()) {
        mark[s] = Mark::Finished;
        stack.pop_back();
        continue;
      }
      const std::size_t from = s;
      const std::string& dep = steps[from].depends_on[k++];
      const auto found = index.find(dep);
      if (found == index.end()) continue;
      const std::size_t t = found->second;
      if (mark[t] == Mark::Unvisited) {
        mark[t] = Mark::OnPath;
        stack.emplace_back(t, 0);  // invalidates s and k; not used below
      } else if (mark[t] == Mark::OnPath) {
        state::log_warning(kPlanLogTarget, kCycleEdgeWarning, {{"step", steps[from].id}, {"depends_on", dep}});
        dropped.emplace_back(from, dep);
      }
    }
  }
  for (const auto& [s, dep] : dropped) std::erase(steps[s].depends_on, dep);
}

// Stage 6: the seat's own proof for a bare step.
void enforce_seat_evidence_floor(std::vector<PlanStep>& steps) {
  for (PlanStep& step : steps) {
    if (!is_bare(step)) continue;
    switch (step.seat) {
      case Seat::FrontendEngineer: push_unique(step.evidence, BuildClean{}); break;
      case Seat::BackendEngineer: push_unique(step.evidence, ContractMatches{}); break;
      // QA's tests are written before the code: they load now and pass at the code steps.
      case Seat::QaEngineer: break;
      case Seat::SecurityEngineer: push_unique(step.evidence, BuildClean{}); break;
      default: break;
    }
  }
}

// Stage 7: the documents the product-manager and architect steps must leave.
void enforce_document_floor(std::vector<PlanStep>& steps, std::string_view slug) {
  const std::string safe = sanitize_slug(slug);
  for (PlanStep& step : steps) {
    if (!is_build(step)) continue;
    if (step.seat == Seat::ProductManager)
      push_unique(step.evidence, FileContains{"output/" + safe + "-prd.md", "FR-"});
    else if (step.seat == Seat::Architect)
      push_unique(step.evidence, FileContains{"output/" + safe + "-architecture.md", "API"});
  }
}

// Stage 8: when more than half the engineering build steps are still bare,
// every bare one must at least build clean.
void enforce_falsifiability_floor(std::vector<PlanStep>& steps) {
  std::size_t n = 0;
  std::size_t bare = 0;
  for (const PlanStep& step : steps) {
    if (!is_engineering_build_step(step)) continue;
    ++n;
    if (is_bare(step)) ++bare;
  }
  if (n == 0 || 2 * bare <= n) return;
  for (PlanStep& step : steps)
    if (is_engineering_build_step(step) && is_bare(step)) push_unique(step.evidence, BuildClean{});
}

void drop_blank(std::vector<std::string>& list) {
  std::erase_if(list, [](const std::string& entry) { return text::trim(entry).empty(); });
}

}  // namespace

std::optional<Plan> normalized(Plan plan, std::optional<std::string_view> slug) {
  plan.steps = unique_steps(std::move(plan.steps));
  if (plan.steps.empty()) return std::nullopt;
  clean_steps(plan.steps);
  enforce_contract_first(plan.steps);
  enforce_test_authoring_independence(plan.steps);
  break_cycles(plan.steps);
  enforce_seat_evidence_floor(plan.steps);
  if (slug) enforce_document_floor(plan.steps, *slug);
  enforce_falsifiability_floor(plan.steps);
  drop_blank(plan.risks);
  drop_blank(plan.open_questions);
  return plan;
}

}  // namespace tolvar::agent::plan
