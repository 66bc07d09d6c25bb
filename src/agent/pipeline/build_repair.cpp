/*
 * Gives the base one attempt to repair a failed build and tells the learning stores how it went.
 * The first verification supplies the failure text, which is the key for everything after it: the
 * recorded failure, the diagnosis, the reflection, the recurring-errors block and the repair
 * prompt. The second verification decides whether the same text is reported as fixed. There is no
 * loop and no return value, so a build that still fails is simply left to the caller's next check.
 * The stores are reached through a RepairLearning value whose defaults turn a store's exception
 * into an empty answer.
 */
#include "agent/pipeline/build_repair.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "agent/learning/dev_error_kb.hpp"
#include "agent/learning/dev_errors.hpp"
#include "agent/learning/lesson_selection.hpp"
#include "agent/learning/recurring_block.hpp"
#include "agent/learning/reflections.hpp"
#include "agent/learning/step_learning.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

// Runs one learning operation; a store that fails gives `fallback`, since
// learning never holds up a repair.
template <typename Result, typename Operation>
Result repair_learning_fail_open(Result fallback, Operation&& operation) {
  try {
    // The result must convert to the type of the fallback, which is why operations run only for
    // their effect return a dummy true. Exceptions not derived from std::exception still
    // propagate.
    return std::forward<Operation>(operation)();
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

RepairLearning default_repair_learning() {
  RepairLearning stores;
  stores.record_outcome = [](const std::filesystem::path& root, const std::vector<std::string>& errors, bool fixed) {
    repair_learning_fail_open(true, [&] {
      learning::record_dev_errors(root, errors, fixed);
      return true;
    });
  };
  stores.surfaced_identities = [](const std::filesystem::path& root) {
    // A failed load gives an empty list, so the belief update that follows receives no identities
    // instead of being abandoned.
    return repair_learning_fail_open(std::vector<learning::LessonIdentity>{},
                                     [&] { return learning::load_surfaced_identities(root); });
  };
  stores.update_beliefs = [](const std::filesystem::path& root,
                             const std::vector<learning::LessonIdentity>& identities, bool fixed) {
    repair_learning_fail_open(true, [&] {
      learning::update_beliefs(root, identities, fixed);
      return true;
    });
  };
  stores.classify = [](std::string_view error) {
    // The return type is spelled out because the body returns both nullopt and a DevErrorClass,
    // from which a lambda cannot deduce one type.
    return repair_learning_fail_open(std::optional<DevErrorClass>(), [&]() -> std::optional<DevErrorClass> {
      learning::ErrorDiagnosis diagnosis = learning::classify_dev_error(error);
      // The general fallback knows no cause worth a diagnosis section.
      if (!diagnosis.known) return std::nullopt;
      return DevErrorClass{learning::signature_class_prefix(diagnosis.key), std::move(diagnosis.cause),
                           std::move(diagnosis.remedy)};
    });
  };
  stores.pending_reflection = [](const std::filesystem::path& root, std::string_view error) {
    return repair_learning_fail_open(std::optional<PendingReflection>(), [&]() -> std::optional<PendingReflection> {
      const std::optional<learning::Lesson> lesson = learning::pending_reflections(root, error);
      if (!lesson) return std::nullopt;
      learning::PostmortemPrompt prompt = learning::build_postmortem_prompt(*lesson);
      // The signature travels with the prompt so that the reply can later be filed under the
      // lesson it was asked for.
      return PendingReflection{lesson->signature, {std::move(prompt.system), std::move(prompt.user)}};
    });
  };
  stores.record_reflection = [](const std::filesystem::path& root, std::string_view signature,
                                std::string_view reply) {
    // A store failure reads as "not recorded", which also keeps the user from being told that a
    // reflection was added.
    return repair_learning_fail_open(false, [&] { return learning::record_reflection(root, signature, reply); });
  };
  stores.recurring_errors_block = [](const std::filesystem::path& root, std::string_view error) {
    return repair_learning_fail_open(std::string(),
                                     [&] { return learning::build_recurring_errors_block(root, error); });
  };
  stores.validate_fixes = [](const std::filesystem::path& root, const std::vector<std::string>& errors) {
    return repair_learning_fail_open(std::size_t{0},
                                     [&] { return learning::record_dev_errors_from_items(root, errors); });
  };
  return stores;
}

// The text opens with its own blank line because it is pasted straight after the failure output.
// Its Chinese lines name the root cause and the suggested fix, then ask the base to repair along
// that diagnosis first and look for similar problems afterwards.
std::string diagnosis_section(const DevErrorClass& error_class) {
  return fmt::format("\n\n## Diagnosis (error class: {})\n根本原因: {}\n建议修法: {}\n先按上面的诊断修，再泛化排查其他同类问题。",
                     error_class.id, error_class.cause, error_class.remedy);
}

phases::PromptPair repair_request(state::Phase phase, std::string_view failure, std::string_view diagnosis,
                                  std::string_view recurring, std::string_view requirement) {
  std::string system = fmt::format(
      "The {} code you just wrote failed to build/test. The error output is below. Fix the code so the build passes "
      "— edit the relevant files, do NOT rewrite from scratch. Output a short summary of what you changed.",
      state::phase_name(phase));
  // Failure, diagnosis and recurring block are joined with no separator, so each optional part
  // must be empty or bring its own leading blank lines. With both empty, the failure is followed
  // directly by the requirement heading.
  std::string user = fmt::format("## Build/test error\n\n{}{}{}\n\n## Original requirement\n\n{}\n\nFix the failing code now.",
                                 failure, diagnosis, recurring, requirement);
  return {std::move(system), std::move(user)};
}

namespace {

// Shown lessons that did not prevent the failure, or a confirmed repair.
void report_outcome(const AgentRunner& runner, const RepairLearning& learning, const std::vector<std::string>& errors,
                    bool fixed) {
  learning.record_outcome(runner.project_root, errors, fixed);
  // The surfaced identities are loaded anew on each report, so the report after a repair uses what
  // the store lists at that moment, not the list from the failure report.
  learning.update_beliefs(runner.project_root, learning.surfaced_identities(runner.project_root), fixed);
}

// A pitfall that keeps recurring first gets a fresh strategy from the base.
void reflect_on_recurrence(const AgentRunner& runner, state::Phase phase, const RepairLearning& learning,
                           std::string_view failure, std::stop_token stop) {
  auto pending = learning.pending_reflection(runner.project_root, failure);
  if (!pending) return;
  // This is a worker run of its own, separate from the repair, and it dereferences the runtime
  // without a test; the caller must have established that there is one.
  auto reply = run_phase_worker(std::move(pending->postmortem.system), std::move(pending->postmortem.user), runner,
                                *runner.runtime, phase, stop);
  // A missing or blank reply is dropped before it reaches the store, and the repair goes on
  // without a new strategy.
  if (!reply || text::trim(*reply).empty()) return;
  if (learning.record_reflection(runner.project_root, pending->signature, *reply)) {
    runner.say(std::string(i18n::t("learned.reflection_injected")));
  }
}

}  // namespace

void repair_build_failure_with(const AgentRunner& runner, state::Phase phase, LiveFlag live,
                               const BuildVerifier& verify, const RepairLearning& learning, std::stop_token stop) {
  const RealSourceCheck first = verify(runner, phase, live);
  if (first.passed || first.skipped) return;
  // Offline (or not live), the templates cannot repair anything: verify only.
  if (!live || !runner.runtime || runner.runtime->is_offline() || stop.stop_requested()) return;

  // Refers into `first`, which lives to the end of the function, so the text stays valid through
  // the second verification and the final report.
  const std::string& failure = first.detail;
  const std::vector<std::string> errors{failure};
  runner.say(i18n::t_args("build.repair_start", {state::phase_name(phase), failure}));
  // Reported before the reflection and recurring-error lookups below, so that they query the
  // stores after this failure has been handed over.
  report_outcome(runner, learning, errors, false);

  const auto error_class = learning.classify(failure);
  const std::string diagnosis = error_class ? diagnosis_section(*error_class) : std::string();

  reflect_on_recurrence(runner, phase, learning, failure, stop);
  // The reflection may have used up the time until a stop was requested; without this test a
  // second worker run would still be started.
  if (stop.stop_requested()) return;
  // Asked for after the reflection, so that a strategy recorded a moment ago can already be part
  // of the block.
  const std::string recurring = learning.recurring_errors_block(runner.project_root, failure);
  if (!recurring.empty()) runner.say(std::string(i18n::t("learned.recurring_injected")));

  auto request = repair_request(phase, failure, diagnosis, recurring, runner.requirement);
  (void)run_phase_worker(std::move(request.system), std::move(request.user), runner, *runner.runtime, phase, stop);
  // A stop here leaves the failure report standing and confirms nothing, even if the worker had
  // already edited files.
  if (stop.stop_requested()) return;

  // Only a verification that ran and passed confirms the repair; the
  // bookkeeping is about the first failure, not whatever the second saw.
  const RealSourceCheck second = verify(runner, phase, live);
  if (!second.passed || second.skipped) return;
  report_outcome(runner, learning, errors, true);
  // Uses the same one-element list as the failure report, so validation concerns the error that
  // was recorded. Zero, which is also the fallback of a failing store, gives no message.
  const std::size_t validated = learning.validate_fixes(runner.project_root, errors);
  if (validated > 0) {
    runner.say(i18n::t_args("learned.fixes_validated", {std::to_string(validated)}));
  }
}

void repair_build_failure(const AgentRunner& runner, state::Phase phase, LiveFlag live, std::stop_token stop) {
  repair_build_failure_with(runner, phase, live, check_real_source_written, default_repair_learning(), stop);
}

}  // namespace tolvar::agent::pipeline
