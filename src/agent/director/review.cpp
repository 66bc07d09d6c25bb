/*
 * Turns a build's seats into critics and runs them at the quality node. A caller can make the team
 * once with director_review_team and pass it to director_review for several rounds;
 * director_review_seats does both for one round. Forks may be started beforehand with
 * early_review_forks and handed in by pointer.
 */
#include "agent/director/review.hpp"

#include <memory>
#include <utility>

#include "agent/session/cross_review.hpp"
#include "agent/team/critic_seats.hpp"
#include "agent/team/custom_agents.hpp"

namespace tolvar::agent::director {

namespace {

// The seats that review a build: engineering only. The document seats
// judge plans, not code, so they have no director review seat.
bool reviews_builds(plan::Seat seat) {
  // There is no default case, so compilers that warn about unhandled enumerators can point out a
  // new seat.
  switch (seat) {
    case plan::Seat::FrontendEngineer:
    case plan::Seat::BackendEngineer:
    case plan::Seat::QaEngineer:
    case plan::Seat::SecurityEngineer:
    case plan::Seat::DevopsEngineer:
      return true;
    case plan::Seat::ProductManager:
    case plan::Seat::Architect:
    case plan::Seat::UiuxDesigner:
      break;
  }
  return false;
}

}  // namespace

TeamReview director_review(const session::SessionRun& run, const team::ReviewTeam& seats, std::uint64_t round,
                           session::EarlyForks* early) {
  // The count of 0 lets a caller tell a build nobody reviewed from one reviewed without findings.
  if (seats.empty()) return {};
  return TeamReview{session::cross_review_seats(run, seats, round, state::ReviewNode::Quality, early), seats.size()};
}

team::ReviewTeam director_review_team(const session::SessionRun& run, const std::vector<plan::Seat>& team) {
  team::ReviewTeam seats;
  for (plan::Seat seat : team)
    if (reviews_builds(seat)) seats.push_back(team::make_seat_critic(seat));
  // The project's own reviewers join only a team that reviews code at all.
  if (!seats.empty()) {
    for (std::unique_ptr<team::RoleCritic>& custom :
         team::load_custom_agents(run.context.project_root, state::ReviewNode::Quality))
      seats.push_back(std::move(custom));
  }
  return seats;
}

session::EarlyForks early_review_forks(const session::SessionRun& run, const team::ReviewTeam& seats) {
  if (seats.empty() || !run.session.forks_concurrently()) return {};
  // Consults the caller expects to ask get forks too: four critics with consults_ahead at 2 start
  // six.
  return session::EarlyForks(run.session, run.clock, run.stop, seats.size() + run.consults_ahead,
                             session::ForkContext::Fresh);
}

TeamReview director_review_seats(const session::SessionRun& run, const std::vector<plan::Seat>& team) {
  return director_review(run, director_review_team(run, team));
}

}  // namespace tolvar::agent::director
