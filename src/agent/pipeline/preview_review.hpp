#pragma once

// The two advisory reviews before the `preview_confirm` gate: the tech lead's
// judgement of the preview as a whole, and the role team's read-only review
// from the UI/UX designer's and the frontend engineer's seats, whose blocking
// items become one block of advice. Neither stops the run, changes the gate,
// marks the phase degraded or sends the base back for a fix.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/pipeline/seat_reviews.hpp"
#include "agent/team/task_kind.hpp"
#include "agent/team/verdicts.hpp"

namespace tolvar::agent::pipeline {

// The tech lead's review block: head, risk line, at most five weak-or-missing
// lines (blank entries skipped) and the verdict line.
std::string preview_review_block(const team::DocsVerdict& verdict);

// The tech lead's review of the frontend notes and the delivered UI code.
// Quiet without real source code, offline, or without a readable verdict.
void run_preview_review(const AgentRunner& runner, std::string_view slug, std::stop_token stop = {});

// Whether a requirement of this scale class gets the role team's preview
// review (full product and frontend only).
bool scale_has_preview_team(team::TaskKind scale);

// The seats of the preview review point for the run's requirement, then the
// project's custom agents that review there.
CriticSeats preview_team_seats(const AgentRunner& runner);

// Records the seats' verdicts (ledger rows, phase "preview", round 1), says
// which seats block and which accept, and returns the advice list:
// "[role] item" for each blocking item longer than 6 bytes, without repeats.
std::vector<std::string> collect_team_advice(const AgentRunner& runner, const std::vector<team::RoleVerdict>& verdicts);

// The role team's cross review of the preview on `seats`, inside the quiet
// wait heartbeat; the advice list (empty offline, for other scale classes,
// without seats or without real source code).
std::vector<std::string> run_team_cross_review(const AgentRunner& runner, const CriticSeats& seats,
                                               std::stop_token stop = {});

// The advice block of the first ten items; none for an empty list.
std::optional<std::string> team_advice_block(const std::vector<std::string>& advice);

}  // namespace tolvar::agent::pipeline
