#pragma once

// The steps tolvar advises at the end of its work, and how each is typed
// where it is shown: a shell command on the command line, the composer's own
// slash command inside the full-screen UI. Every surface renders a step from
// this one table, so a step printed anywhere is one that works when typed
// there.

#include <span>
#include <string_view>

namespace tolvar::agent::state {

enum class NextStep {
  Verify,         // build and tests again
  VerifyRuntime,  // the running app checked again
  Review,         // every claim of the review rebuilt from what is on disk
  RefreshReport,  // the compliance mapping rebuilt
  RedoQuality,    // the quality gate run again
  Continue,       // the recorded run carried on from where it stopped
  Revise,         // a revision recorded at the open gate (the user writes it)
  Doctor,         // the base and the workspace checked
  Redo,           // one phase run again (its name follows the command)
};

// Where a step is typed.
enum class StepForm { Shell, Composer };

struct NextStepForms {
  NextStep step;
  std::string_view shell;     // typed at a shell prompt in the project
  std::string_view composer;  // typed into the UI's composer
};

// Every step with both forms, in the order of `NextStep`.
std::span<const NextStepForms> next_step_table();

// The command that takes `step` in `form`.
std::string_view next_step_command(NextStep step, StepForm form);

// The command that takes `step` at a shell prompt: what the command line's
// texts name (they carry it as a placeholder, never as their own words).
std::string_view shell_command(NextStep step);

}  // namespace tolvar::agent::state
