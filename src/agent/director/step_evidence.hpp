#pragma once

// Whether a plan step showed what it promised. The director trusts nothing the
// base says about its work: each declared piece of evidence is judged on the
// disk and against the project's own build, contract and running app, as
// pass, skip (its producer could not run: neutral) or a gap the next fix
// round can act on. The slow producers run at most once per call, and only
// when an entry needs them.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent/director/director_verify.hpp"
#include "agent/director/review.hpp"
#include "agent/events/event_sink.hpp"
#include "agent/plan/plan.hpp"
#include "agent/proof/runtime_proof_record.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::director {

// The verdict on one step.
struct StepCheck {
  std::vector<std::string> gaps;   // one sentence each, for the base, in the order found
  bool passed = true;              // no gap
  bool positive_evidence = false;  // some check ran and positively held
  bool operator==(const StepCheck&) const = default;
};

// The checks a step verdict draws on: the real ones unless a caller (a test)
// names others.
struct StepCheckers {
  std::function<AcceptanceCheck(const state::RunContext&, const events::EventSink&, VerifyKind)> verify =
      director_verify;
  std::function<proof::RuntimeProof(const std::filesystem::path& root)> runtime_proof;  // run_runtime_proof when empty
  // Told once the build and contract checks the step declares are done,
  // just before its runtime proof (if it declares one), unless a declared
  // build failed; nothing when empty.
  std::function<void()> after_build_checks;
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& root)> list_sources;  // real sources
  std::function<TeamReview(const session::SessionRun&, const std::vector<plan::Seat>&)> review_seats =
      director_review_seats;
};

// The step's declared evidence, entry by entry. Real source is checked first,
// always; a code step in a project without real source fails on that alone
// (a review step, the contract, tests or a document seat's step goes on to
// its entries). A malformed entry is always a gap.
StepCheck verify_step_evidence(const state::RunContext& context, const events::EventSink& sink,
                               const plan::PlanStep& step, const StepCheckers& checkers = {});

}  // namespace tolvar::agent::director
