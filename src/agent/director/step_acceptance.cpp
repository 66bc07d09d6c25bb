#include "agent/director/step_acceptance.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/plan/step_purpose.hpp"

namespace tolvar::agent::director {

namespace {

// A check that could not run holds nothing against the step, but proves nothing either.
StepCheck usual_reading(AcceptanceCheck check) {
  StepCheck result;
  if (check.ran && !check.passed) result.gaps = std::move(check.lines);
  result.passed = check.ran ? check.passed : true;
  result.positive_evidence = check.ran && check.passed;
  return result;
}

bool source_failed(const AcceptanceCheck& source) { return source.ran && !source.passed; }
bool held(const AcceptanceCheck& check) { return check.ran && check.passed; }

// Real source first; the second check runs only when there is some.
StepCheck source_then(const session::SessionRun& run, const StepCheckers& checkers, VerifyKind second) {
  const state::RunContext& context = run.context;
  AcceptanceCheck source = checkers.verify(context, run.sink(), VerifyKind::SourcePresent);
  if (source_failed(source)) return StepCheck{std::move(source.lines), false, false};
  AcceptanceCheck check = checkers.verify(context, run.sink(), second);
  // A build-test step is there to build and test: when that could not run
  // (no project manifest, no test command) the step is not checked, and not
  // checked is no pass, whatever source there is. The gap says why, for the
  // fix round and the re-plan.
  if (second == VerifyKind::BuildTest && !check.ran)
    return StepCheck{{fmt::format("{}{}", kBuildTestNotChecked, fmt::join(check.lines, "; "))}, false, false};
  StepCheck result = usual_reading(std::move(check));
  result.positive_evidence = result.positive_evidence || held(source);
  return result;
}

StepCheck source_then_review(const session::SessionRun& run, const phases::RoutePlan& route,
                             const StepCheckers& checkers) {
  AcceptanceCheck source = checkers.verify(run.context, run.sink(), VerifyKind::SourcePresent);
  if (source_failed(source)) return StepCheck{std::move(source.lines), false, false};
  TeamReview review = checkers.review_seats(run, route.team);
  StepCheck result;
  result.passed = review.findings.empty();
  result.positive_evidence = held(source) || (review.findings.empty() && review.seats > 0);
  result.gaps = std::move(review.findings);
  return result;
}

StepCheck acceptance_kind_check(const session::SessionRun& run, const phases::RoutePlan& route,
                                const plan::PlanStep& step, const StepCheckers& checkers) {
  const state::RunContext& context = run.context;
  // The steps before the code are judged on what they write, not on code
  // that is not there yet.
  const plan::StepPurpose purpose = plan::step_purpose(step);
  if (purpose == plan::StepPurpose::Contract)
    return usual_reading(checkers.verify(context, run.sink(), VerifyKind::ContractWritten));
  if (purpose == plan::StepPurpose::Tests)
    return usual_reading(checkers.verify(context, run.sink(), VerifyKind::TestsLoad));
  using plan::AcceptanceSpec;
  switch (step.acceptance) {
    case AcceptanceSpec::SourcePresent:
      if (!plan::is_engineering_seat(step.seat)) return StepCheck{};
      return usual_reading(checkers.verify(context, run.sink(), VerifyKind::SourcePresent));
    case AcceptanceSpec::BuildTest:
      return source_then(run, checkers, VerifyKind::BuildTest);
    case AcceptanceSpec::Contract:
      return source_then(run, checkers, VerifyKind::Contract);
    case AcceptanceSpec::DesignTokensPresent:
      return usual_reading(checkers.verify(context, run.sink(), VerifyKind::DesignTokensPresent));
    case AcceptanceSpec::ReviewClean:
      return source_then_review(run, route, checkers);
    case AcceptanceSpec::TurnSettled:
      return usual_reading(checkers.verify(context, run.sink(), VerifyKind::SourcePresent));
  }
  return usual_reading(checkers.verify(context, run.sink(), VerifyKind::SourcePresent));
}

// The checkers with each deterministic check run at most once.
StepCheckers once_per_kind(const StepCheckers& checkers) {
  StepCheckers shared = checkers;
  auto results = std::make_shared<std::map<VerifyKind, AcceptanceCheck>>();
  shared.verify = [inner = checkers.verify, results](const state::RunContext& context, const events::EventSink& sink,
                                                     VerifyKind kind) {
    const auto found = results->find(kind);
    if (found != results->end()) return found->second;
    return results->emplace(kind, inner(context, sink, kind)).first->second;
  };
  return shared;
}

// Both verdicts must hold; a gap both found is told once.
StepCheck joined_verdict(StepCheck first, StepCheck second) {
  StepCheck result = std::move(first);
  for (std::string& gap : second.gaps)
    if (std::find(result.gaps.begin(), result.gaps.end(), gap) == result.gaps.end()) result.gaps.push_back(std::move(gap));
  result.passed = result.passed && second.passed && result.gaps.empty();
  result.positive_evidence = result.positive_evidence || second.positive_evidence;
  return result;
}

}  // namespace

StepCheck verify_step_acceptance(const session::SessionRun& run, const phases::RoutePlan& route,
                                 const plan::PlanStep& step, const StepCheckers& checkers) {
  // The kind's check and the declared entries may ask for the same check
  // (source present, build and test): each runs once per verdict.
  const StepCheckers shared = once_per_kind(checkers);
  StepCheckers shared_evidence = shared;
  StepCheck by_kind = acceptance_kind_check(run, route, step, shared);
  if (step.evidence.empty()) return by_kind;
  // A kind check that failed means a fix turn: nothing is readied for later.
  if (!by_kind.passed) shared_evidence.after_build_checks = nullptr;
  // Declared evidence adds to what the acceptance kind asks; it never stands in for it.
  return joined_verdict(std::move(by_kind), verify_step_evidence(run.context, run.sink(), step, shared_evidence));
}

}  // namespace tolvar::agent::director
