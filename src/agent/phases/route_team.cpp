/*
 * Chooses the seats for a routed request, where an empty list means that no team takes part. Class
 * and depth are weighed first: fast builds get a small fixed team if they ship a user interface,
 * and deeper work falls through to the full team of its task kind.
 */
#include "agent/phases/route_team.hpp"

#include "agent/phases/classifiers.hpp"
#include "core/text.hpp"

namespace tolvar::agent::phases {

using plan::Seat;
using team::TaskKind;

std::vector<Seat> team_for_task_kind(TaskKind kind) {
  switch (kind) {
    case TaskKind::Greenfield:
      return {Seat::ProductManager,   Seat::Architect,       Seat::UiuxDesigner,    Seat::FrontendEngineer,
              Seat::BackendEngineer,  Seat::QaEngineer,      Seat::SecurityEngineer};
    case TaskKind::FrontendOnly:
      return {Seat::ProductManager, Seat::UiuxDesigner, Seat::FrontendEngineer, Seat::QaEngineer};
    case TaskKind::BackendOnly:
      return {Seat::Architect, Seat::BackendEngineer, Seat::QaEngineer, Seat::SecurityEngineer};
    case TaskKind::Bugfix:
    case TaskKind::Refactor:
    case TaskKind::DocsOnly:
    case TaskKind::Light:
      return {};
  }
  return {};
}

bool build_ships_ui(TaskKind kind, std::string_view requirement) {
  switch (kind) {
    case TaskKind::Greenfield:
    case TaskKind::FrontendOnly:
      return true;
    case TaskKind::Light: {
      const std::string lowered = text::to_lower(requirement);
      if (!team::has_frontend_signal(lowered)) return false;
      // A single document word, found anywhere in the lowered text, outweighs the frontend signal.
      for (std::string_view word : document_file_words())
        if (lowered.find(word) != std::string::npos) return false;
      return true;
    }
    default:
      return false;
  }
}

// A backend-only build gets no seats when fast, since it ships no interface, but four at standard
// depth. A refactor gets none at either depth.
std::vector<Seat> tier0_team(TaskKind kind, RequestClass request_class, Depth depth, std::string_view requirement) {
  if (request_class == RequestClass::Chat || request_class == RequestClass::Explain) return {};
  if (depth == Depth::Fast) {
    if (request_class != RequestClass::Build) return {};
    if (!build_ships_ui(kind, requirement)) return {};
    return {Seat::UiuxDesigner, Seat::FrontendEngineer, Seat::QaEngineer};
  }
  return team_for_task_kind(kind);
}

}  // namespace tolvar::agent::phases
