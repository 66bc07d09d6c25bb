#include "agent/director/auto_qc.hpp"
#include "i18n/catalog.hpp"

#include <fmt/format.h>

#include "agent/director/director_verify.hpp"
#include "agent/director/review.hpp"
#include "agent/phases/classifiers.hpp"
#include "agent/plan/evidence_notes.hpp"
#include "agent/proof/objective_floor.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "agent/state/gates.hpp"
#include "agent/team/roster.hpp"

namespace tolvar::agent::director {

namespace {

bool is_full_route(const std::optional<phases::RoutePlan>& route) {
  return route && route->depth != phases::Depth::Fast;
}

// Lean work (a fix, a refactor, a small change, a document, or a project with
// no code at all) is not worth a full build and a team review.
bool is_lean_goal(const state::RunContext& context) {
  switch (quality::classify_requirement_scale(context.requirement)) {
    case team::TaskKind::Bugfix:
    case team::TaskKind::Refactor:
    case team::TaskKind::Light:
      return true;
    default:
      break;
  }
  if (phases::is_document_task(context.requirement)) return true;
  return quality::project_code_files(context.project_root).empty();
}

bool build_already_green(const std::optional<std::string>& reply, bool verification_observed) {
  return verification_observed && reply && state::claims_green_with_evidence(*reply);
}

team::ReviewTeam review_team_of(const session::SessionRun& run, const std::optional<phases::RoutePlan>& route) {
  if (route) return director_review_team(run, route->team);
  return team::assemble_review_team(team::ReviewNode::Quality, run.context.requirement, run.context.project_root);
}

}  // namespace

std::vector<std::string> run_auto_qc(const session::SessionRun& run, const std::optional<std::string>& reply,
                                     const std::optional<phases::RoutePlan>& route, bool verification_observed,
                                     session::EarlyForks seats_ahead) {
  const state::RunContext& context = run.context;
  run.notice(std::string(i18n::t("director_notice.qc_read")));

  const AcceptanceCheck source = director_verify(context, run.sink(), VerifyKind::SourcePresent);
  if (source.ran && !source.passed) {
    const std::string first = source.lines.empty() ? std::string() : source.lines.front();
    return {fmt::format("source-present: FAILED — {} (the build claimed done but no real source files exist on "
                        "disk; actually create the code with your tools)",
                        first)};
  }

  std::vector<std::string> findings;
  const std::vector<quality::GovernanceFinding> governance = quality::workspace_governance_findings(context);
  if (!governance.empty()) {
    run.notice(i18n::t_args("director_notice.governance_flagged", {std::to_string(governance.size())}));
    // Advice is shown by name and holds nothing back; a security finding blocks the step.
    for (const std::string& line : quality::advisory_governance_lines(governance))
      run.notice(i18n::t_args("director_notice.advisory", {line}));
    for (const std::string& line : quality::blocking_governance_lines(governance)) findings.push_back("[governance] " + line);
  }

  if (!is_full_route(route) && is_lean_goal(context)) {
    run.notice(std::string(i18n::t("director_notice.lean_goal")));
    return findings;
  }

  const team::ReviewTeam seats = review_team_of(run, route);
  // The seats' processes come up while the checks below run (unless the
  // caller started them earlier still); their questions are built and sent
  // only after those checks, so they read the tree the checks left. Forks no
  // seat takes are ended when this read returns, whichever way it does.
  session::EarlyForks early = seats_ahead.waiting() > 0 ? std::move(seats_ahead) : early_review_forks(run, seats);

  if (build_already_green(reply, verification_observed)) {
    run.notice(std::string(i18n::t("director_notice.build_trusted")));
  } else {
    const AcceptanceCheck build = director_verify(context, run.sink(), VerifyKind::BuildTest);
    if (auto finding = plan::build_test_failure_note(plan::FloorResult{build.ran, build.passed, build.lines}))
      findings.push_back(std::move(*finding));
  }

  if (is_full_route(route))
    for (std::string& line : proof::acceptance_floor_blocking(context, route->kind)) findings.push_back(std::move(line));

  for (std::string& line : director_review(run, seats, 0, &early).findings) findings.push_back(std::move(line));
  return findings;
}

}  // namespace tolvar::agent::director
