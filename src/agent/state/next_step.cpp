#include "agent/state/next_step.hpp"

#include <array>

namespace tolvar::agent::state {

namespace {

// Inside the UI the run's checks are read on the verification page, which
// shows the build, gate and runtime records side by side; the composer has no
// separate runtime command.
constexpr std::array<NextStepForms, 9> kSteps{{
    {NextStep::Verify, "tolvar verify", "/verify"},
    {NextStep::VerifyRuntime, "tolvar verify --runtime", "/verify"},
    {NextStep::Review, "tolvar report --review", "/report --review"},
    {NextStep::RefreshReport, "tolvar report", "/report"},
    {NextStep::RedoQuality, "tolvar redo quality", "/redo quality"},
    {NextStep::Continue, "tolvar continue", "/continue"},
    {NextStep::Revise, "tolvar revise \"\xE2\x80\xA6\"", "/revise"},
    {NextStep::Doctor, "tolvar doctor", "/doctor"},
    {NextStep::Redo, "tolvar redo", "/redo"},
}};

}  // namespace

std::span<const NextStepForms> next_step_table() { return kSteps; }

std::string_view next_step_command(NextStep step, StepForm form) {
  for (const NextStepForms& row : kSteps)
    if (row.step == step) return form == StepForm::Composer ? row.composer : row.shell;
  return form == StepForm::Composer ? kSteps.front().composer : kSteps.front().shell;
}

std::string_view shell_command(NextStep step) { return next_step_command(step, StepForm::Shell); }

}  // namespace tolvar::agent::state
