/*
 * Runs a review step as review, one fix turn and second review, and packs the result into a
 * StepOutcome from which the scheduler derives the step's status. Critic findings alone never
 * block the step: those left after the fix turn are weighed against evidence read from the disk,
 * and that evidence, not the critics' words, is returned as the gaps.
 */
#include "agent/director/review_step.hpp"
#include "i18n/catalog.hpp"

#include <exception>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/director/director_verify.hpp"
#include "agent/director/review.hpp"
#include "agent/plan/phase_record.hpp"
#include "agent/proof/objective_floor.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "agent/session/rework_turn.hpp"

namespace tolvar::agent::director {

namespace {

constexpr std::string_view kBudgetReached = "director_notice.review_budget";

std::string fix_text(const std::vector<std::string>& findings) {
  std::string issues;
  for (const std::string& finding : findings) {
    issues += "- ";
    issues += finding;
    issues += '\n';
  }
  // The findings go in as an argument, not as part of the format string, so braces inside them
  // stay plain text.
  return fmt::format(
      "The review team flagged MUST-FIX issues in what was built so far. Fix EVERY one now by editing the files "
      "directly — do not narrate, just apply the fixes and re-run any build/test you already ran. Issues:\n{}\nWhen "
      "all are fixed, end your turn.",
      issues);
}

// A floor source that cannot be read keeps the step advisory.
template <class Read>
void collect(std::vector<std::string>& items, Read&& read) {
  // Items added before the exception stay in the list, and the next source is still read.
  try {
    read(items);
  } catch (const std::exception&) {
  }
}

}  // namespace

std::vector<std::string> review_residual_floor_corroboration(const session::SessionRun& run,
                                                             const phases::RoutePlan& route) {
  const state::RunContext& context = run.context;
  std::vector<std::string> items;
  collect(items, [&](std::vector<std::string>& out) {
    for (const std::string& line : quality::blocking_governance_lines(quality::workspace_governance_findings(context)))
      out.push_back("[governance] " + line);
  });
  collect(items, [&](std::vector<std::string>& out) {
    for (std::string& line : proof::acceptance_floor_blocking(context, route.kind)) out.push_back(std::move(line));
  });
  collect(items, [&](std::vector<std::string>& out) {
    const AcceptanceCheck source = director_verify(context, run.sink(), VerifyKind::SourcePresent);
    // A check that did not run adds nothing. The test for empty lines is needed because front() on
    // an empty vector is undefined.
    if (source.ran && !source.passed)
      out.push_back("source-present: FAILED — " + (source.lines.empty() ? std::string() : source.lines.front()));
  });
  return items;
}

StepOutcome drive_review_step(const session::SessionRun& run, const phases::RoutePlan& route,
                              const plan::PlanStep& step) {
  // One team for both reviews: the fix turn may touch the project's own
  // reviewer files, and the second review must judge by the same bar.
  const team::ReviewTeam team = director_review_team(run, route.team);
  const TeamReview first = director_review(run, team, 0);
  if (first.findings.empty()) {
    // A team without critics also lands here. It claims no progress, yet the scheduler still marks
    // the step done because a review step without gaps counts as such.
    const bool reviewed = first.seats > 0;
    return StepOutcome{{}, {}, true, reviewed, reviewed};
  }

  if (run.past_deadline()) {
    run.notice(std::string(i18n::t(kBudgetReached)));
    return StepOutcome{{}, {}, true, false, true};
  }

  const bool drove = session::rework_turn_entry(run, plan::seat_phase(step.seat), fix_text(first.findings));

  // The second review runs even when the fix turn did not drive; that flag is only passed on in
  // the outcome.
  const TeamReview second = director_review(run, team, 1);
  if (second.findings.empty()) return StepOutcome{{}, {}, true, drove, true};

  std::vector<std::string> items = review_residual_floor_corroboration(run, route);
  if (!items.empty()) {
    run.notice(i18n::t_args("director_notice.review_corroborated", {fmt::format("{}", fmt::join(items, "; "))}));
    // Gaps without progress make the scheduler mark the step blocked although it is accepted.
    // Being accepted, it does not count towards the circuit breaker.
    return StepOutcome{{}, std::move(items), true, drove, false};
  }
  run.notice(i18n::t_args("director_notice.review_advisory", {std::to_string(second.findings.size())}));
  return StepOutcome{{}, {}, true, drove, true};
}

}  // namespace tolvar::agent::director
