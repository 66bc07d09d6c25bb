/*
 * Derives the task kind from the requirement's text and bundles it with its phases and a
 * translated note.
 */
#include "agent/team/domain.hpp"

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
  // Reached only with a value outside the cases above; the note is then empty.
  return {};
}

TaskProfile classify_domain(std::string_view requirement) {
  // Classified once, so that the phases and the note rest on the same kind.
  const TaskKind kind = quality::classify_requirement_scale(requirement);
  return TaskProfile{kind, quality::lane_phases(kind, requirement), std::string(lane_note(kind))};
}

}  // namespace tolvar::agent::team
