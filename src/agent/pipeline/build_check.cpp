/*
 * Runs the project's own verification steps after a code-writing phase and condenses them into one
 * RealSourceCheck. When steps ran, their results alone decide; the count of real source files is
 * consulted only when the step list came back empty. Tools, log and learned store are reached
 * through a BuildCheckServices value, so the same control flow works with the defaults or with
 * substitutes. A call that gets past the phase test emits VerifyStarted first and, unless a
 * service throws, closes with one passed, failed or skipped event.
 */
#include "agent/pipeline/build_check.hpp"

#include <limits>
#include <optional>

#include "agent/adopt/detect.hpp"
#include "agent/phases/diagnosis.hpp"
#include "agent/phases/git.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/team/domain.hpp"
#include "agent/verify/tree_check.hpp"
#include "agent/verify/verification.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace fs = std::filesystem;

namespace {

// "{program} {args…}" of the first step the project's toolchain offers.
std::string first_command_description(const fs::path& root) {
  const auto commands = adopt::detect_commands(adopt::detect_stack(root), root);
  // Both tests come before front(), which needs a value and at least one element; without them a
  // project with no commands would be undefined behaviour instead of an empty description.
  if (!commands || commands->empty()) return {};
  return adopt::command_line(commands->front());
}

bool is_build_phase(state::Phase phase) {
  return phase == state::Phase::Frontend || phase == state::Phase::Backend || phase == state::Phase::Quality;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left, since max - a cannot wrap while a + b can. With a = max - 5, b
  // = 5 gives exactly max, and b = 10 exceeds the room and is clamped to max.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

BuildCheckServices default_build_check_services() {
  BuildCheckServices services;
  // The project's detected commands and the verification steps of the
  // verification subsystem.
  services.command_description = first_command_description;
  services.run_verification = [](const fs::path& root) { return verify::check_tree(root); };
  services.append_run = quality::append_verify_run;
  // A documents-only lane plans no frontend or backend work.
  services.plans_code = [](std::string_view requirement) {
    const team::TaskProfile lane = team::classify_domain(requirement);
    return lane.includes(state::Phase::Frontend) || lane.includes(state::Phase::Backend);
  };
  services.count_sources = [](const fs::path& root) { return phases::count_source_files(root); };
  services.record_missing_source = [](const AgentRunner& runner, state::Phase phase) {
    quality::check_real_source_present(runner.project_root, phase);
  };
  services.record_dev_errors = [](const AgentRunner& runner, const std::vector<std::string>& errors) {
    record_dev_errors_note(runner, errors);
  };
  return services;
}

std::string failed_step_summary(const VerifyStep& step) {
  const std::string_view source =
      text::trim(step.stderr_text).empty() ? std::string_view(step.stdout_text) : std::string_view(step.stderr_text);
  return step.step + ": " + phases::tail_lines(source);
}

RealSourceCheck check_real_source_written_with(const AgentRunner& runner, state::Phase phase, LiveFlag live,
                                               const BuildCheckServices& services) {
  // Passed and skipped together mean that nothing was verified, so a caller that wants proof of a
  // good build has to test both flags.
  if (!is_build_phase(phase)) return RealSourceCheck{true, true, {}};

  const std::string description = services.command_description(runner.project_root);
  runner.events.emit(events::VerifyStarted{description, phase});

  const std::vector<VerifyStep> steps = services.run_verification(runner.project_root);
  if (const std::optional<std::string> line = verify::recalled_line(steps)) runner.say(*line);
  if (!steps.empty()) {
    std::uint64_t total_ms = 0;
    std::vector<std::string> failures;
    std::optional<std::int32_t> first_exit;
    try {
      services.append_run(runner.project_root, state::phase_name(phase), steps);
    } catch (...) {
      // A lost log line changes nothing of the outcome.
    }
    for (const auto& step : steps) {
      total_ms = saturating_add(total_ms, step.duration_ms);
      if (step.failed()) {
        // Kept from the first failing step so that it pairs with failures.front() in the event: if
        // the second and third steps fail with 2 and 1, the event carries 2 and the second step's
        // summary.
        if (!first_exit) first_exit = step.exit_code;
        failures.push_back(failed_step_summary(step));
      }
    }
    if (failures.empty()) {
      runner.events.emit(events::VerifyPassed{total_ms, phase});
      return RealSourceCheck{true, false, {}};
    }
    // The learned store receives every failure of the run, while the event and the returned detail
    // carry only the first.
    services.record_dev_errors(runner, failures);
    runner.events.emit(events::VerifyFailed{failures.front(), *first_exit, phase});
    return RealSourceCheck{false, false, failures.front()};
  }

  const bool on_base = live && runner.runtime && !runner.runtime->is_offline();
  const bool code_phase = phase == state::Phase::Frontend || phase == state::Phase::Backend;
  // The source count comes last in the condition, so the project is counted only when a base
  // worked on a frontend or backend phase whose requirement plans code.
  if (on_base && code_phase && services.plans_code(runner.requirement) &&
      services.count_sources(runner.project_root) == 0) {
    services.record_missing_source(runner, phase);
    runner.events.emit(events::VerifyFailed{std::string(i18n::t("quality.no_real_source_short")), -1, phase});
    return RealSourceCheck{false, false, std::string(i18n::t("quality.no_real_source_short"))};
  }
  runner.events.emit(events::VerifySkipped{events::VerifySkipReason::NoManifest, phase});
  return RealSourceCheck{true, true, {}};
}

RealSourceCheck check_real_source_written(const AgentRunner& runner, state::Phase phase, LiveFlag live) {
  return check_real_source_written_with(runner, phase, live, default_build_check_services());
}

}  // namespace tolvar::agent::pipeline
