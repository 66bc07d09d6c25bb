#pragma once

// Build verification after a phase that writes code, and the real-source
// rule: a frontend or backend phase that leaves nothing to verify and not a
// single real source file, in a run whose plan includes that work, failed.
//
// The check only checks, records and reports; the caller decides what a
// failure means for the run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/quality/verify_outcome.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::pipeline {

// One step of a verification run (install, lint, type-check, test, build).
using VerifyStep = quality::VerifyOutcome;

// What the check leans on, replaceable for tests.
struct BuildCheckServices {
  // "{program} {args…}" of the first command the project offers; empty when none.
  std::function<std::string(const std::filesystem::path& root)> command_description;
  // The project's verification steps in the order they ran; empty when it offers none.
  std::function<std::vector<VerifyStep>(const std::filesystem::path& root)> run_verification;
  // Appends the steps of one run to the verification log under one timestamp;
  // a failure to log changes nothing of the outcome.
  std::function<void(const std::filesystem::path& root, std::string_view phase, const std::vector<VerifyStep>& steps)>
      append_run;
  // Whether the requirement's plan includes frontend or backend work.
  std::function<bool(std::string_view requirement)> plans_code;
  // The number of real source files under the root.
  std::function<std::size_t(const std::filesystem::path& root)> count_sources;
  // Records the failed real-source check of the phase in the verification log.
  std::function<void(const AgentRunner& runner, state::Phase phase)> record_missing_source;
  // Hands failure summaries to the learned store of development errors.
  std::function<void(const AgentRunner& runner, const std::vector<std::string>& errors)> record_dev_errors;
};

BuildCheckServices default_build_check_services();

// "{step}: {tail}" with the tail of the step's standard error, or of its
// standard output when the error output is blank.
std::string failed_step_summary(const VerifyStep& step);

// The check with the given services. `live` with a runtime that is not
// offline means a base did the work: only then does the real-source rule apply.
RealSourceCheck check_real_source_written_with(const AgentRunner& runner, state::Phase phase, LiveFlag live,
                                               const BuildCheckServices& services);

}  // namespace tolvar::agent::pipeline
