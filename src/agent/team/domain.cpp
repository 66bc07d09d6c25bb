#include "agent/team/domain.hpp"

#include <algorithm>
#include <string>

#include "agent/quality/phase_chain.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::team {

std::string_view lane_note(TaskKind kind) {
  switch (kind) {
    case TaskKind::Greenfield: return i18n::t("team.lane.greenfield");
    case TaskKind::FrontendOnly: return i18n::t("team.lane.frontend_only");
    case TaskKind::BackendOnly: return i18n::t("team.lane.backend_only");
    case TaskKind::Bugfix: return i18n::t("team.lane.bugfix");
    case TaskKind::Refactor: return i18n::t("team.lane.refactor");
    case TaskKind::DocsOnly: return i18n::t("team.lane.docs_only");
    case TaskKind::Light: return i18n::t("plan.light_note");
  }
  return {};
}

TaskProfile classify_domain(std::string_view requirement) {
  const TaskKind kind = quality::classify_requirement_scale(requirement);
  TaskProfile profile{kind, quality::phase_chain(kind), std::string(lane_note(kind))};
  if (kind != TaskKind::Light) return profile;
  const std::string lowered = text::to_lower(requirement);
  const bool frontend = has_frontend_signal(lowered);
  const bool backend = has_backend_signal(lowered);
  if (frontend == backend) return profile;
  const state::Phase dropped = frontend ? state::Phase::Backend : state::Phase::Frontend;
  std::erase(profile.phases, dropped);
  return profile;
}

}  // namespace tolvar::agent::team
