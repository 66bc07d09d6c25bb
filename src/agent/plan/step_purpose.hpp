#pragma once

// What a plan step is for, which decides how it is judged: the contract is
// judged on the documents it writes, the tests written before the code on
// loading, the design on its tokens, the code on its build and tests. One
// reading, shared by the plan's clean-up and the step's judge.

#include "agent/plan/plan.hpp"

namespace tolvar::agent::plan {

enum class StepPurpose {
  Contract,   // the architect's documents and the API table the contract reads from
  Tests,      // QA's tests, written from the contract before the code they test
  Design,     // the design tokens
  Code,       // an engineering seat's code
  Documents,  // another document seat's writing
  Review,     // a review of what is there
};

// A review step (or one accepted by review) reviews; a design-tokens step designs; a document seat's
// contract step writes the contract (an engineering seat asked to match the
// contract is writing code); QA's build step writes tests; any other
// engineering seat's build step writes code.
StepPurpose step_purpose(const PlanStep& step);

}  // namespace tolvar::agent::plan
