#pragma once

// One round of the team's review at a review node: every seat reviews the
// same artifacts from its own remit on its own read-only fork of the run's
// live session, all seats at once. Verdicts go to the team ledger and the
// run's sink in seat order; the blocking findings come back as lines. A
// round never fails: a seat that cannot be heard accepts.

#include <cstdint>
#include <string>
#include <vector>

#include "agent/session/consult.hpp"
#include "agent/session/session_run.hpp"
#include "agent/state/continuous.hpp"
#include "agent/team/critic.hpp"

namespace tolvar::agent::session {

// The node's name in the team ledger: "docs", "preview" or "quality".
std::string_view review_node_ledger_name(state::ReviewNode node);

// One review round (`round` counts from 0; the ledger stores it plus one).
// Returns "[role] finding" per blocking entry, in seat order, without
// repeats; lines shorter than 7 bytes are dropped.
// The seats take their forks from `early` first (started while the caller's
// own work ran), then start the rest.
std::vector<std::string> cross_review_seats(const SessionRun& run, const team::ReviewTeam& team, std::uint64_t round,
                                            state::ReviewNode node, EarlyForks* early = nullptr);

// The bounded review-and-rework loop of one review node: at most three
// review rounds of `team` with a governed rework turn between them, stopping
// when the findings are gone, stop shrinking or a rework turn could not be
// driven. What is still open at the end is announced as advisory; nothing
// here stops the run. An empty team does nothing.
void inject_team_rework(const SessionRun& run, state::ReviewNode node, const team::ReviewTeam& team);
// The same with the node's review team for the run's requirement.
void inject_team_rework(const SessionRun& run, state::ReviewNode node);

}  // namespace tolvar::agent::session
