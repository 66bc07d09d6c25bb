#include "agent/state/continuous.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "agent/quality/base_error.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/ui_text.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/team/coach.hpp"
#include "core/time.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

bool has(const std::vector<Phase>& list, Phase phase) { return std::find(list.begin(), list.end(), phase) != list.end(); }

std::vector<Phase> present(std::initializer_list<Phase> candidates, const std::vector<Phase>& list) {
  std::vector<Phase> out;
  for (Phase p : candidates)
    if (has(list, p)) out.push_back(p);
  return out;
}

// A document counts as present at 17 bytes or more.
bool document_present(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const auto size = fs::file_size(path, ec);
  return !ec && size > 16;
}

bool has_source_files(const fs::path& root) {
  return !quality::real_source_files(root).empty();
}

}  // namespace

std::vector<Phase> segment_phases(Phase start, const std::vector<Phase>& list) {
  if (has(list, Phase::PreviewConfirm)) {
    if (start == Phase::Research) return present({Phase::Research, Phase::Docs, Phase::DocsConfirm}, list);
    if (start == Phase::Spec) return present({Phase::Spec, Phase::Frontend, Phase::PreviewConfirm}, list);
    return present({Phase::Backend, Phase::Quality, Phase::Delivery}, list);
  }
  if (has(list, Phase::DocsConfirm)) {
    if (start == Phase::Research) return present({Phase::Research, Phase::Docs, Phase::DocsConfirm}, list);
    std::vector<Phase> out;
    for (Phase p : list)
      if (p >= start) out.push_back(p);
    return out;
  }
  if (start == Phase::Research) return list;
  return {};
}

void advance_session_phase(const state::RunContext& runner, Phase phase, std::string_view gate,
                           const std::optional<std::string>& note) {
  try {
    std::optional<std::string> session_id;
    if (auto previous = read_workflow_state(runner.project_root)) session_id = previous->base_session_id;
    WorkflowState next;
    next.phase = std::string(phase_name(phase));
    next.active_gate = std::string(gate);
    next.slug = quality::resolve_slug(runner);
    next.requirement = runner.requirement;
    next.last_transition_at = timefmt::utc_now();
    next.note = note ? *note : "Advanced to " + std::string(phase_name(phase)) + " (continuous session)";
    next.backend = runner.backend;
    next.base_session_id = std::move(session_id);
    next.spec_version = std::string(kSpecVersion);
    save_workflow_state(runner.project_root, next);
  } catch (const std::exception&) {
    // The previous record stays; the driver goes on.
  }
  try {
    team::render_coach_file(runner, phase);
  } catch (const std::exception&) {
    // The old coach file stays.
  }
}

std::vector<std::string> missing_deliverables(const state::RunContext& runner, Phase phase) {
  std::vector<std::string> missing;
  const fs::path output = runner.project_root / "output";
  switch (phase) {
    case Phase::Docs: {
      const std::string slug = quality::resolve_slug(runner);
      for (const auto& [suffix, label] : {std::pair{"-prd.md", "prd.md"}, std::pair{"-architecture.md", "architecture.md"},
                                          std::pair{"-uiux.md", "uiux.md"}})
        if (!document_present(output / (slug + suffix))) missing.emplace_back(label);
      break;
    }
    case Phase::Spec:
      if (!document_present(output / (quality::resolve_slug(runner) + "-execution-plan.md")))
        missing.emplace_back("execution-plan.md");
      break;
    case Phase::Frontend:
    case Phase::Backend:
      if (!has_source_files(runner.project_root)) missing.emplace_back("source files");
      break;
    default:
      break;
  }
  return missing;
}

std::optional<std::string> check_phase_truncation(const state::RunContext& runner, const events::EventSink& sink,
                                                  Phase phase, const host::session::TurnOutcome& outcome) {
  using Kind = host::session::TurnOutcome::Kind;
  const std::string name(phase_name(phase));
  switch (outcome.kind) {
    case Kind::Completed:
      return std::nullopt;
    case Kind::Interrupted:
      return name + " interrupted";
    case Kind::Failed:
      return quality::describe_base_failure(outcome.failure, runner.backend);
    case Kind::LimitReached:
      break;
  }
  const std::vector<std::string> missing = missing_deliverables(runner, phase);
  std::string line;
  if (missing.empty()) {
    line = ui_text_args("continuous.phase_truncated", {name});
  } else {
    std::string joined;
    for (const std::string& label : missing) joined += (joined.empty() ? "" : ", ") + label;
    line = ui_text_args("continuous.phase_truncated_degraded", {name, joined});
  }
  sink.emit(events::Log{std::move(line)});
  return std::nullopt;
}

std::string continuous_node_label(ReviewNode node) {
  switch (node) {
    case ReviewNode::DocsGate: return ui_text("continuous.node.docs");
    case ReviewNode::PreviewGate: return ui_text("continuous.node.preview");
    case ReviewNode::Quality: break;
  }
  return ui_text("continuous.node.quality");
}

}  // namespace tolvar::agent::state
