#include "agent/state/artifact_versions.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "agent/phases/team_ledger.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/plan/schedule.hpp"
#include "agent/state/fs_util.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/atomic_write.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;
using records::ArtifactKind;

namespace {

std::vector<ArtifactKind> affected_kinds(std::string_view document) {
  if (document == "prd") return {ArtifactKind::Prd, ArtifactKind::Acceptance};
  if (document == "architecture") return {ArtifactKind::Architecture, ArtifactKind::ApiContract, ArtifactKind::DataModel};
  if (document == "uiux") return {ArtifactKind::Uiux, ArtifactKind::DesignTokens};
  return {};
}

bool consumes_any(const plan::PlanStep& step, const std::set<ArtifactKind>& kinds) {
  for (ArtifactKind k : phases::seat_declared_inputs(step.seat))
    if (kinds.contains(k)) return true;
  return false;
}

plan::PlanStep* find_step(plan::Plan& plan, std::string_view id) {
  for (plan::PlanStep& step : plan.steps)
    if (step.id == id) return &step;
  return nullptr;
}

}  // namespace

std::optional<std::string> document_kind(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSuffixes{
      {{"-prd.md", "prd"}, {"-architecture.md", "architecture"}, {"-uiux.md", "uiux"}}};
  for (const auto& [suffix, kind] : kSuffixes)
    if (name.ends_with(suffix)) return std::string(kind);
  return std::nullopt;
}

std::string content_version(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text::trim(text)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", hash);
}

std::vector<std::pair<std::string, std::string>> current_artifact_versions(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  fs::directory_iterator it(root / "output", ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto kind = document_kind(text::decode_utf8_lossy(it->path().filename().native()));
    if (!kind) continue;
    const auto content = read_text_or_none(it->path());
    if (!content) continue;
    out.emplace_back(*kind, content_version(*content));
  }
  return out;
}

fs::path artifact_versions_path(const fs::path& root) { return root / ".tolvar" / "artifact-versions.json"; }

std::map<std::string, std::string> read_artifact_versions(const fs::path& root) {
  const auto text = read_text_or_none(artifact_versions_path(root));
  if (!text) return {};
  try {
    return json::read_document<std::map<std::string, std::string>>(*text);
  } catch (const json::JsonError&) {
    return {};
  }
}

void record_artifact_versions(const fs::path& root) {
  const auto current = current_artifact_versions(root);
  if (current.empty()) return;
  std::map<std::string, std::string> versions;
  for (const auto& [kind, version] : current) versions[kind] = version;
  std::error_code ec;
  fs::create_directories(root / ".tolvar", ec);
  try {
    write_atomic(artifact_versions_path(root), json::write_pretty(versions));
  } catch (const std::exception&) {
    // Best effort: the previous record stays.
  }
}

std::vector<std::string> mark_stale_steps(plan::Plan& plan, const std::vector<std::string>& changed_kinds) {
  std::set<ArtifactKind> affected;
  for (const std::string& doc : changed_kinds)
    for (ArtifactKind k : affected_kinds(doc)) affected.insert(k);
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
    if (consumes_any(plan.steps[i], affected)) {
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
      if (stale[j]) continue;
      stale[j] = true;
      work.push_back(j);
    }
  }
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    if (!stale[i]) continue;
    plan.steps[i].status = plan::StepStatus::Pending;
    marked.push_back(plan.steps[i].id);
  }
  return marked;
}

std::vector<std::string> changed_document_kinds(const fs::path& root) {
  std::vector<std::string> changed;
  const auto current = current_artifact_versions(root);
  if (current.empty()) return changed;
  const auto recorded = read_artifact_versions(root);
  for (const auto& [kind, version] : current) {
    const auto it = recorded.find(kind);
    if (it == recorded.end() || it->second.empty() || it->second == version) continue;
    if (std::find(changed.begin(), changed.end(), kind) == changed.end()) changed.push_back(kind);
  }
  return changed;
}

std::optional<plan::Plan> detect_changed_artifacts(const fs::path& root) {
  std::optional<plan::Plan> loaded = plan::load_plan(root);
  if (!loaded) return std::nullopt;
  plan::Plan& plan = *loaded;
  mark_stale_steps(plan, changed_document_kinds(root));
  const bool has_work = std::any_of(plan.steps.begin(), plan.steps.end(), [](const plan::PlanStep& s) {
    return s.status == plan::StepStatus::Pending || s.status == plan::StepStatus::Active;
  });
  if (!has_work) return std::nullopt;
  for (plan::PlanStep& step : plan.steps)
    if (step.status == plan::StepStatus::Active) step.status = plan::StepStatus::Pending;
  return loaded;
}

void reset_stale_steps(std::optional<plan::Plan>& plan, const fs::path& root) {
  if (!plan) return;
  mark_stale_steps(*plan, changed_document_kinds(root));
  try {
    plan::save_plan(root, *plan);
  } catch (const std::exception&) {
    // Best effort: the plan in memory carries the reset; the next save writes it.
  }
}

bool has_unfinished_run(const fs::path& root) {
  if (detect_changed_artifacts(root)) return true;
  const auto state = read_workflow_state(root);
  if (!state) return false;
  return !(state->phase == "delivery" && text::trim(state->active_gate).empty());
}

void activate_ready_steps(std::optional<plan::Plan>& plan, const events::EventSink& sink) {
  if (!plan) return;
  std::vector<std::string> ids;
  for (const plan::PlanStep* step : plan::ready_plan_steps(plan->steps))
    if (step->kind == plan::StepKind::Build) ids.push_back(step->id);
  for (const std::string& id : ids) {
    plan::PlanStep* step = find_step(*plan, id);
    if (!step) continue;
    step->status = plan::StepStatus::Active;
    sink.emit(events::PlanStepStatus{step->id, step->title, "active"});
  }
}

void persist_plan_update(std::optional<plan::Plan>& plan, const fs::path& root, const events::EventSink& sink) {
  if (!plan) return;
  std::vector<std::pair<std::string, std::string>> open;
  for (const plan::PlanStep& step : plan->steps)
    if (step.status != plan::StepStatus::Done) open.emplace_back(step.id, step.title);
  for (const auto& [id, title] : open) {
    if (plan::PlanStep* step = find_step(*plan, id)) step->status = plan::StepStatus::Done;
    sink.emit(events::PlanStepStatus{id, title, "done"});
  }
  try {
    plan::save_plan(root, *plan);
  } catch (const std::exception&) {
    // The plan in memory stays; the versions are recorded all the same.
  }
  record_artifact_versions(root);
}

DriftVerdict contract_drift_note(const std::optional<AcceptanceCheck>& check) {
  if (!check || !check->ran) return DriftSkip{};
  if (check->passed) return DriftPass{};
  std::string note = "declared contract-matches but the frontend↔backend contract drifted";
  if (!check->lines.empty()) {
    note += ": ";
    for (std::size_t i = 0; i < check->lines.size(); ++i) note += (i ? "; " : "") + check->lines[i];
  }
  return DriftGap{std::move(note)};
}

}  // namespace tolvar::agent::state
