#pragma once

// The outcome of one verification step (install, lint, type-check, test or
// build of the generated project) and the constructors for steps that did not
// run to their end. Captured output is kept to a fixed cap so that a log row
// stays small whatever the toolchain printed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/adopt/detect.hpp"

namespace tolvar::agent::quality {

// The toolchain a project uses, as project detection tells it.
using ProjectKind = adopt::ProjectStack;

// Bytes of text kept per captured stream.
inline constexpr std::size_t kStepOutputCap = 8192;

// Appended to a text cut by `cap_step_text`.
inline constexpr std::string_view kTruncationMarker = "\n...[truncated]";

// What one step proves: it ran and passed, it ran and failed, or it did not
// run (its tool was not found, an earlier install failed) and so proves
// nothing. Every reader decides from this, never from the flags alone.
enum class StepStatus { Passed, Failed, NotChecked };

// The status the stored flags give: skipped is not checked, whatever
// `passed` says (rows written before the status key said passed for a skip).
constexpr StepStatus step_status_of(bool passed, bool skipped) {
  return skipped ? StepStatus::NotChecked : passed ? StepStatus::Passed : StepStatus::Failed;
}

// The wire word of a status ("passed", "failed", "not_checked") and back;
// an unknown word gives nothing.
std::string_view step_status_word(StepStatus status);
std::optional<StepStatus> parse_step_status(std::string_view word);

// Where an outcome taken from the log for the same tree was first recorded:
// the label and the stamp of that run.
struct RecalledRun {
  std::string phase;
  std::string timestamp;
  bool operator==(const RecalledRun&) const = default;
};

struct VerifyOutcome {
  std::string step;     // "install", "lint", "typecheck", "test", "build", …
  std::string command;  // the program, one space, the arguments joined by spaces
  std::string stdout_text;
  std::string stderr_text;
  std::uint64_t duration_ms = 0;
  std::int32_t exit_code = -1;  // -1 when the step has no exit code of its own
  bool passed = false;          // ran, and its exit code was 0
  bool skipped = false;         // did not run, for a reason that is no defect of the code
  ProjectKind project_kind = ProjectKind::None;
  // The key of the tree the step ran on (see verify_tree.hpp); empty when it
  // is not known, or the tree changed while the run went on.
  std::string tree;
  // Set when the outcome was taken from the log for the same tree: nothing ran.
  std::optional<RecalledRun> recalled;

  StepStatus status() const { return step_status_of(passed, skipped); }
  bool failed() const { return status() == StepStatus::Failed; }
  bool operator==(const VerifyOutcome&) const = default;
};

// The text itself when it holds at most `kStepOutputCap` bytes; otherwise
// its longest prefix within the cap that ends on a character boundary,
// followed by `kTruncationMarker`.
std::string cap_step_text(std::string_view text);

// A step killed at its time-out: not passed, the duration the whole
// time-out (saturating), the note on the time-out in stderr.
VerifyOutcome timed_out_step_output(ProjectKind kind, std::string_view step, std::string_view command,
                                    std::uint64_t timeout_secs, std::string_view stdout_text,
                                    std::string_view stderr_text);

// A step not run at all: skipped, not passed (not checked), stderr "skipped: " + the reason.
VerifyOutcome skipped_step_output(ProjectKind kind, std::string_view step, std::string_view command,
                                  std::string_view reason);

// A step whose program could not be started (or waited for): stderr
// "failed to spawn: " + the error; skipped (not checked) exactly when
// `skippable`, so a missing optional tool is no failure and no pass either.
VerifyOutcome from_spawn_error(ProjectKind kind, std::string_view step, std::string_view command,
                               std::string_view error_text, std::uint64_t duration_ms, bool skippable);

}  // namespace tolvar::agent::quality
