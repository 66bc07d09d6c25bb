/*
 * Builds the outcomes of steps that did not run to their end, and maps step statuses to their log
 * words and back. Each constructor starts from one shared blank outcome, adds its own note as
 * stderr text and sets the flags that decide the status. None of them sets `passed`, so a step
 * ends here as failed or not checked. The functions keep no state and can be called in any order.
 */
#include "agent/quality/verify_outcome.hpp"

#include <limits>

#include <fmt/format.h>

#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace {

// Both flags stay false, which `status()` reads as Failed until a caller sets `skipped`.
VerifyOutcome outcome_of(ProjectKind kind, std::string_view step, std::string_view command) {
  VerifyOutcome outcome;
  outcome.project_kind = kind;
  outcome.step = std::string(step);
  outcome.command = std::string(command);
  outcome.exit_code = -1;
  return outcome;
}

std::uint64_t seconds_to_ms(std::uint64_t secs) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Dividing first keeps the test itself from overflowing: 18446744073709551 s still multiplies
  // exactly, one second more gives the maximum.
  return secs > kMax / 1000 ? kMax : secs * 1000;
}

}  // namespace

std::string_view step_status_word(StepStatus status) {
  switch (status) {
    case StepStatus::Passed: return "passed";
    case StepStatus::Failed: return "failed";
    case StepStatus::NotChecked: return "not_checked";
  }
  // Reached only by a value outside the enumerators, which must not read as a pass.
  return "failed";
}

std::optional<StepStatus> parse_step_status(std::string_view word) {
  // Matching is exact, so "Passed" gives nothing. A new status must join this list too, or the log
  // reader drops its rows.
  for (const StepStatus status : {StepStatus::Passed, StepStatus::Failed, StepStatus::NotChecked})
    if (step_status_word(status) == word) return status;
  return std::nullopt;
}

std::string cap_step_text(std::string_view text) {
  if (text.size() <= kStepOutputCap) return std::string(text);
  // The marker comes on top of the cap, so a cut text can reach 8192 + 15 bytes, and capping it
  // again would cut it again.
  std::string out(text::truncate_bytes(text, kStepOutputCap));
  out += kTruncationMarker;
  return out;
}

VerifyOutcome timed_out_step_output(ProjectKind kind, std::string_view step, std::string_view command,
                                    std::uint64_t timeout_secs, std::string_view stdout_text,
                                    std::string_view stderr_text) {
  VerifyOutcome outcome = outcome_of(kind, step, command);
  outcome.stdout_text = cap_step_text(stdout_text);
  // The note goes in before the cap: a stderr that already fills the cap
  // loses it to the truncation marker, which still says the text was cut.
  outcome.stderr_text = stderr_text.empty()
                            ? fmt::format("timed out after {}s", timeout_secs)
                            : cap_step_text(fmt::format("{}\n...[timed out after {}s]", stderr_text, timeout_secs));
  outcome.duration_ms = seconds_to_ms(timeout_secs);
  return outcome;
}

VerifyOutcome skipped_step_output(ProjectKind kind, std::string_view step, std::string_view command,
                                  std::string_view reason) {
  VerifyOutcome outcome = outcome_of(kind, step, command);
  outcome.stderr_text = cap_step_text(fmt::format("skipped: {}", reason));
  // This flag alone turns the outcome from Failed into NotChecked.
  outcome.skipped = true;
  return outcome;
}

VerifyOutcome from_spawn_error(ProjectKind kind, std::string_view step, std::string_view command,
                               std::string_view error_text, std::uint64_t duration_ms, bool skippable) {
  VerifyOutcome outcome = outcome_of(kind, step, command);
  outcome.stderr_text = cap_step_text(fmt::format("failed to spawn: {}", error_text));
  outcome.duration_ms = duration_ms;
  outcome.skipped = skippable;
  return outcome;
}

}  // namespace tolvar::agent::quality
