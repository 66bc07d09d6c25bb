#include "agent/session/cross_review.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/phases/team_ledger.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "agent/quality/workspace_block.hpp"
#include "agent/session/consult.hpp"
#include "agent/session/must_fix_directive.hpp"
#include "agent/session/rework_turn.hpp"
#include "agent/team/role_verdict.hpp"
#include "agent/team/roster.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::session {

namespace {

// Reviews per node: the first review and up to two after rework turns.
constexpr std::uint64_t kReviewRounds = 3;

// A finding line shorter than this says nothing beyond its role.
constexpr std::size_t kShortestFindingLine = 7;

// What the seats of a round read at the node: the documents only at the docs
// gate; later also the workspace and the deterministic gap notes.
quality::ReviewContext review_material(const SessionRun& run, state::ReviewNode node) {
  if (node == state::ReviewNode::DocsGate)
    return quality::workspace_files_block(run.context, quality::ReviewDepth::Documents);
  return quality::workspace_files_block(run.context, quality::ReviewDepth::Full, quality::collect_spec_gaps);
}

// One seat's review on its own fork; the fork is closed as soon as the seat
// is done. An unexpected fault of the seat stays with the seat.
team::RoleVerdict review_on_fork(const team::RoleCritic& seat, ForkAttempt attempt,
                                 const team::CriticArtifacts& artifacts, const SessionRun& run) {
  std::string role(seat.name());
  ForkConsult consult(std::move(attempt), run.clock, run.context);
  std::optional<team::RoleVerdict> verdict;
  try {
    verdict = seat.review(artifacts, consult, run.stop);
  } catch (...) {
    verdict.reset();
  }
  consult.close();
  return verdict ? std::move(*verdict) : team::not_reviewed_verdict(std::move(role), state::NotReviewedReason::ReviewFailed);
}

events::CriticVerdict verdict_event(const team::RoleVerdict& verdict) {
  return events::CriticVerdict{verdict.role,     verdict.blocking, verdict.remediation,
                               verdict.advisory, verdict.accepts,  verdict.not_reviewed};
}

}  // namespace

std::string_view review_node_ledger_name(state::ReviewNode node) {
  switch (node) {
    case state::ReviewNode::DocsGate: return "docs";
    case state::ReviewNode::PreviewGate: return "preview";
    case state::ReviewNode::Quality: break;
  }
  return "quality";
}

std::vector<std::string> cross_review_seats(const SessionRun& run, const team::ReviewTeam& team, std::uint64_t round,
                                            state::ReviewNode node, EarlyForks* early) {
  const quality::ReviewContext material = review_material(run, node);
  const team::CriticArtifacts artifacts{run.context.requirement, material.prd,       material.architecture,
                                        material.uiux,           material.workspace, material.spec_gaps,
                                        material.governance_findings};
  const std::string label = state::continuous_node_label(node);
  run.notice(i18n::t_args("continuous.team.cross_review_header", {label, std::to_string(team.size())}));

  // A base that forks concurrently has every fork start at once, each under
  // its own handshake limit from that start, so the team's launches overlap
  // instead of adding up; otherwise they come up one after the other. Each
  // review states all it judges, so its fork carries none of the authoring
  // conversation.
  std::vector<ForkAttempt> attempts;
  attempts.reserve(team.size());
  if (run.session.forks_concurrently()) {
    std::vector<StartedFork> started;
    started.reserve(team.size());
    for (std::size_t i = 0; i < team.size(); ++i) {
      std::optional<StartedFork> ahead = early != nullptr ? early->take(run.clock) : std::nullopt;
      started.push_back(ahead ? std::move(*ahead) : start_fork(run.session, run.clock, run.stop, ForkContext::Fresh));
    }
    for (StartedFork& fork : started) attempts.push_back(await_fork(std::move(fork), run.clock, run.stop));
  } else {
    for (std::size_t i = 0; i < team.size(); ++i)
      attempts.push_back(fork_with_timeout(run.session, run.clock, run.stop, ForkContext::Fresh));
  }

  // Then every seat reviews at once, each on its own thread and fork; the
  // slots keep the team's order whatever order the reviews finish in.
  std::vector<team::RoleVerdict> verdicts(team.size());
  {
    std::vector<std::jthread> reviews;
    reviews.reserve(team.size());
    for (std::size_t i = 0; i < team.size(); ++i) {
      auto review = [&, i] { verdicts[i] = review_on_fork(*team[i], std::move(attempts[i]), artifacts, run); };
      try {
        reviews.emplace_back(review);
      } catch (const std::system_error&) {
        review();  // no thread to spare: this seat reviews on the caller's thread
      }
    }
  }  // joins every review

  const std::uint64_t ledger_round = round == std::numeric_limits<std::uint64_t>::max() ? round : round + 1;
  const std::string_view ledger_name = review_node_ledger_name(node);
  std::vector<std::string> lines;
  for (const team::RoleVerdict& verdict : verdicts) {
    phases::append_team_ledger(run.context.project_root, ledger_name, ledger_round, verdict);
    run.sink().emit(verdict_event(verdict));
    if (!team::was_reviewed(verdict)) {
      run.notice(i18n::t_args("team.review.not_reviewed",
                              {verdict.role, state::not_reviewed_text(*verdict.not_reviewed)}));
    } else if (!verdict.blocking.empty()) {
      run.notice(i18n::t_args("continuous.team.seat_blocking", {verdict.role, std::to_string(verdict.blocking.size())}));
      for (const std::string& entry : verdict.blocking) {
        std::string line = "[" + verdict.role + "] " + std::string(text::trim(entry));
        if (line.size() < kShortestFindingLine) continue;
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
        lines.push_back(std::move(line));
      }
    } else if (verdict.accepts) {
      run.notice(i18n::t_args("continuous.team.seat_passed", {verdict.role}));
    }
  }
  // A fork that missed its handshake is still coming up on a helper; the
  // round ends only once every fork it asked for has been ended.
  wait_for_abandoned_forks(run.session);
  return lines;
}

void inject_team_rework(const SessionRun& run, state::ReviewNode node, const team::ReviewTeam& team) {
  if (team.empty()) return;
  const std::string label = state::continuous_node_label(node);
  std::size_t previous = std::numeric_limits<std::size_t>::max();
  for (std::uint64_t round = 0; round < kReviewRounds; ++round) {
    std::vector<std::string> findings = cross_review_seats(run, team, round, node);
    const std::size_t count = findings.size();
    if (count == 0) {
      // In the first round the seats' own lines already said it all.
      if (round > 0)
        run.notice(i18n::t_args("continuous.team.passed_after_rework", {label, std::to_string(round)}));
      return;
    }
    if (count >= previous || round + 1 == kReviewRounds) {
      run.notice(i18n::t_args("continuous.team.unresolved_advisory", {label, std::to_string(count)}));
      return;
    }
    previous = count;
    run.notice(i18n::t_args("continuous.team.inject_rework",
                            {label, std::to_string(count), std::to_string(round + 1)}));
    const state::Phase phase = state::review_node_phase(node);
    if (!rework_turn_entry(run, phase, review_must_fix_directive(node, findings))) return;
  }
}

void inject_team_rework(const SessionRun& run, state::ReviewNode node) {
  const team::ReviewTeam team = team::assemble_review_team(node, run.context.requirement, run.context.project_root);
  inject_team_rework(run, node, team);
}

}  // namespace tolvar::agent::session
