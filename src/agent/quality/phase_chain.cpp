/*
 * Maps a task kind to its ordered phases, then narrows a light task to one side when its
 * requirement text points to just one.
 */
#include "agent/quality/phase_chain.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"

namespace tolvar::agent::quality {

using state::Phase;

std::vector<Phase> phase_chain(TaskKind kind) {
  const std::vector<Phase> all(state::kAllPhases.begin(), state::kAllPhases.end());
  // Filters the full list, so the remaining phases keep their order.
  auto without = [&](std::initializer_list<Phase> left_out) {
    std::vector<Phase> chain;
    for (Phase phase : all)
      if (std::find(left_out.begin(), left_out.end(), phase) == left_out.end()) chain.push_back(phase);
    return chain;
  };
  switch (kind) {
    case TaskKind::Greenfield:
      return all;
    case TaskKind::FrontendOnly:
      return without({Phase::Backend});
    case TaskKind::BackendOnly:
      return without({Phase::Frontend, Phase::PreviewConfirm});
    case TaskKind::DocsOnly:
      return {Phase::Research, Phase::Docs, Phase::DocsConfirm};
    case TaskKind::Bugfix:
    case TaskKind::Refactor:
    case TaskKind::Light:
      return {Phase::Spec, Phase::Frontend, Phase::Backend, Phase::Quality};
  }
  return all;
}

// Answers for the kind's fixed chain; the narrowing in lane_phases is not considered.
bool phase_chain_includes(TaskKind kind, Phase phase) {
  const auto chain = phase_chain(kind);
  return std::find(chain.begin(), chain.end(), phase) != chain.end();
}

std::vector<Phase> lane_phases(TaskKind kind, std::string_view requirement) {
  std::vector<Phase> phases = phase_chain(kind);
  if (kind != TaskKind::Light) return phases;
  const std::string lowered = text::to_lower(requirement);
  const bool frontend = has_frontend_signal(lowered);
  const bool backend = has_backend_signal(lowered);
  // Equal flags mean the text signals both sides or neither, so both phases stay. Beyond this
  // point just one is true, and the phase of the other side is erased.
  if (frontend == backend) return phases;
  std::erase(phases, frontend ? Phase::Backend : Phase::Frontend);
  return phases;
}

}  // namespace tolvar::agent::quality
