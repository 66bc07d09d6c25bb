/*
 * Chooses the seats that judge a piece of work and turns them into critics. The task kind and the
 * review point select a constant seat list, critics are made from it in order, and the project's
 * own agents are appended if that list is not empty. No team is kept between calls.
 */
#include "agent/team/roster.hpp"

#include <array>

#include "agent/quality/requirement_scale.hpp"
#include "agent/team/critic_seats.hpp"

namespace tolvar::agent::team {

namespace {

using plan::Seat;

// These lists have static storage, so the spans that roster_seats returns stay valid for the whole
// run.
constexpr std::array kPlanningTrio{Seat::ProductManager, Seat::Architect, Seat::UiuxDesigner};
constexpr std::array kPlanningPair{Seat::ProductManager, Seat::Architect};
constexpr std::array kProductOnly{Seat::ProductManager};
constexpr std::array kPreviewPair{Seat::UiuxDesigner, Seat::FrontendEngineer};
constexpr std::array kFullStackRelease{Seat::QaEngineer, Seat::SecurityEngineer, Seat::BackendEngineer,
                                       Seat::DevopsEngineer};
constexpr std::array kFrontendRelease{Seat::QaEngineer, Seat::SecurityEngineer, Seat::DevopsEngineer};

ReviewTeam critics_of(std::span<const Seat> seats) {
  ReviewTeam team;
  team.reserve(seats.size());
  for (Seat seat : seats) team.push_back(make_seat_critic(seat));
  return team;
}

}  // namespace

// A pair without a list of its own leaves the switches and reaches the empty span at the end.
// BackendOnly, for example, has two seats at DocsGate, none at PreviewGate and four at Quality.
std::span<const Seat> roster_seats(ReviewNode node, TaskKind kind) {
  switch (kind) {
    case TaskKind::Greenfield:
      switch (node) {
        case ReviewNode::DocsGate: return kPlanningTrio;
        case ReviewNode::PreviewGate: return kPreviewPair;
        case ReviewNode::Quality: return kFullStackRelease;
      }
      break;
    case TaskKind::FrontendOnly:
      switch (node) {
        case ReviewNode::DocsGate: return kPlanningTrio;
        case ReviewNode::PreviewGate: return kPreviewPair;
        case ReviewNode::Quality: return kFrontendRelease;
      }
      break;
    case TaskKind::BackendOnly:
      switch (node) {
        case ReviewNode::DocsGate: return kPlanningPair;
        case ReviewNode::PreviewGate: return {};
        case ReviewNode::Quality: return kFullStackRelease;
      }
      break;
    case TaskKind::DocsOnly:
      if (node == ReviewNode::DocsGate) return kProductOnly;
      break;
    case TaskKind::Bugfix:
    case TaskKind::Refactor:
    case TaskKind::Light:
      break;
  }
  return {};
}

// Takes the kind as given, without classifying a requirement, and adds no custom agents.
ReviewTeam team_for_domain(TaskKind kind) { return critics_of(roster_seats(ReviewNode::DocsGate, kind)); }

ReviewTeam assemble_review_team(ReviewNode node, std::string_view requirement,
                                const std::filesystem::path& project_root) {
  const std::span<const Seat> seats = roster_seats(node, quality::classify_requirement_scale(requirement));
  if (seats.empty()) return {};
  ReviewTeam team = critics_of(seats);
  // The loop keeps the returned temporary alive, so its elements can be moved into the team.
  for (auto& custom : load_custom_agents(project_root, node)) team.push_back(std::move(custom));
  return team;
}

}  // namespace tolvar::agent::team
