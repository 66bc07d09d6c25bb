#pragma once

// A run's ending record (`state::RunOutcome`), made once from what its road
// came to, and the lines every surface prints from it. The command line and
// the terminal UI render these same lines, so they never disagree about a
// run: no surface calls a build ready, complete or delivered unless its
// quality gate ran on it and passed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/runner.hpp"
#include "agent/road/finishing.hpp"
#include "agent/state/run_outcome.hpp"
#include "i18n/lang.hpp"

namespace tolvar::agent::road {

// A road's ending after the common finishing: `request` is what the driver
// asked of it, `result` what it came to. `on_base`: a base wrote the code
// (the offline templates write none, so their failed gate is told without
// failing the command).
state::RunOutcome finished_outcome(const FinishRequest& request, const FinishResult& result, bool on_base);

// A road that stopped before anything could be judged (a failed phase, a
// workspace with no real source, a hard gate): not passed, with the reason.
state::RunOutcome stopped_outcome(std::string reason, bool on_base);

// The single-shot pipeline's ending; none while the run waits at a gate or
// when it ended a documents-only lane (no build to judge).
std::optional<state::RunOutcome> pipeline_outcome(const pipeline::PipelineOutcome& outcome, bool on_base);

// A lane that ends at its quality gate by design (a lightweight task, a
// redone phase): told by that gate, re-checked with `tolvar redo quality`.
state::RunOutcome gate_outcome(const quality::GateVerdict& gate, bool on_base);

// A run held at its quality gate before delivery (the continuous session's
// strict gate): told by the gate that judged it, the command failed, and
// picked up again with `tolvar continue` once the findings are fixed.
state::RunOutcome held_at_gate_outcome(const quality::GateVerdict& gate);

// The closing lines of an ending: the verdict line, each failure, and the
// next steps, each step in the `form` the surface types it in. The same text
// on every surface.
std::vector<std::string> outcome_lines(const state::RunOutcome& outcome, i18n::Lang lang = i18n::current_lang(),
                                       state::StepForm form = state::StepForm::Shell);

// The run summary's headline ("pipeline complete", "quality gate NOT passed"…).
std::string outcome_headline(const state::RunOutcome& outcome, i18n::Lang lang = i18n::current_lang());

// The one-line verdict ("[ok] delivered", "[fail] quality gate not passed"…),
// as the title row and the status page show it.
std::string verdict_line(const state::RunOutcome& outcome, i18n::Lang lang = i18n::current_lang());

// The error a command exits with for this ending; none when it succeeded.
// `command` names the command in the text ("run", "continue").
std::optional<std::string> outcome_error(const state::RunOutcome& outcome, std::string_view command);

}  // namespace tolvar::agent::road
