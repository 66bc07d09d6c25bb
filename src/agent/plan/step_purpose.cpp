/*
 * Sorts a step by its acceptance, kind and seat, where the order of the checks decides: review
 * comes before design tokens, and both before the seat is looked at.
 */
#include "agent/plan/step_purpose.hpp"

namespace tolvar::agent::plan {

StepPurpose step_purpose(const PlanStep& step) {
  if (step.kind == StepKind::Review || step.acceptance == AcceptanceSpec::ReviewClean) return StepPurpose::Review;
  if (step.acceptance == AcceptanceSpec::DesignTokensPresent) return StepPurpose::Design;
  if (!is_engineering_seat(step.seat))
    return step.acceptance == AcceptanceSpec::Contract ? StepPurpose::Contract : StepPurpose::Documents;
  // A QA step accepted by TurnSettled falls through to Code.
  if (step.seat == Seat::QaEngineer && step.acceptance != AcceptanceSpec::TurnSettled) return StepPurpose::Tests;
  return StepPurpose::Code;
}

}  // namespace tolvar::agent::plan
