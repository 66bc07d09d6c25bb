#pragma once

// The director's team review of what was built: the engineering seats of
// the build's team review it at the quality node, each on its own read-only
// fork of the session.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/plan/plan.hpp"
#include "agent/session/consult.hpp"
#include "agent/session/session_run.hpp"
#include "agent/team/critic.hpp"

namespace tolvar::agent::director {

struct TeamReview {
  std::vector<std::string> findings;  // the blocking findings, in seat order
  std::size_t seats = 0;              // the seats that reviewed
};

// Reviews through `seats` at the quality node as review round `round`
// (from 0); an empty team reviews nothing.
// Seats take their forks from `early` first.
TeamReview director_review(const session::SessionRun& run, const team::ReviewTeam& seats, std::uint64_t round = 0,
                           session::EarlyForks* early = nullptr);
// The director's review team of `team`: the builtin seats of its engineering
// seats, in team order, then the project's own reviewers; empty when `team`
// has no engineering seat.
team::ReviewTeam director_review_team(const session::SessionRun& run, const std::vector<plan::Seat>& team);
// Forks for `seats`, started ahead of their questions where the run's base
// brings forks up side by side; none otherwise (or for an empty team), so
// each seat then starts its own fork at its turn, as before.
session::EarlyForks early_review_forks(const session::SessionRun& run, const team::ReviewTeam& seats);
// The same over the builtin director seats of `team` (engineering seats only).
TeamReview director_review_seats(const session::SessionRun& run, const std::vector<plan::Seat>& team);

}  // namespace tolvar::agent::director
