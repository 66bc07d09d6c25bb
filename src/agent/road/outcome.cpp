/*
 * Reduces what a road came to into one `RunOutcome`, then renders that record as text. The
 * builders set the verdict, reason, failures, next steps and `fails_command`; the renderers read
 * nothing but the record, so whatever a surface has to tell must be stored in it first. The exit
 * flag is settled after the verdict because it is derived from it. The order of `next_steps`
 * matters too: for an ending that neither passed nor halted, `outcome_lines` words a whole
 * sentence around the first one.
 */
#include "agent/road/outcome.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::road {

namespace {

using state::RunOutcome;
using state::RunVerdict;
using state::Phase;

using state::NextStep;

// `passed()` is asked at the moment of the call, so the verdict must be set before it. Offline the
// flag comes out false whatever the verdict, which is why endings that must fail offline too set
// it to true themselves afterwards.
void settle_exit(RunOutcome& outcome, bool on_base) { outcome.fails_command = on_base && !outcome.passed(); }

std::string unpassed_reason(const quality::GateVerdict& gate) {
  return i18n::t_args("road.reason_gate_unpassed", {gate.score});
}

// The delivery phase writes its pack or throws, so a run that stands at
// delivery with the phase run has one on disk.
bool pack_among(const pipeline::PipelineOutcome& outcome) {
  return outcome.phase == Phase::Delivery && !outcome.delivery_skipped;
}

std::string bullet(std::string_view text) { return fmt::format("  · {}", text); }

// After a gate that did not pass: checking again once the findings are
// fixed; offline, where the templates write no real code and no fix can
// make it pass, connecting a base, which the doctor checks.
NextStep unpassed_step(bool on_base) { return on_base ? NextStep::RedoQuality : NextStep::Doctor; }

}  // namespace

// The first condition that does not hold picks the verdict: settled, gate run, gate passed,
// runtime proof, pack. Failures are gathered before that choice, so an unsettled build whose gate
// failed with two findings is Withheld for the driver's reason and still lists both findings.
RunOutcome finished_outcome(const FinishRequest& request, const FinishResult& result, bool on_base) {
  RunOutcome outcome;
  // True even for a build that is then withheld: `outcome_lines` uses it to word the next check as
  // a redo rather than a continue, and `outcome_headline` to show the verdict instead of the
  // blocked headline.
  outcome.reached_delivery = true;
  outcome.delivered = result.pack_written;
  outcome.gate_ran = result.gate_ran;
  if (result.gate_ran) {
    outcome.score = result.gate.score;
    // Findings are copied from a failed gate only, so those of a gate that passed do not appear in
    // the record.
    if (!result.gate.passed) outcome.failures = result.gate.findings;
  }
  for (const quality::VerifyOutcome& check : result.checks)
    if (check.failed()) outcome.failures.push_back(i18n::t_args("road.check_failed", {check.command, check.step}));

  if (!request.settled_clean) {
    outcome.verdict = RunVerdict::Withheld;
    outcome.reason = request.withheld_reason;
  } else if (!result.gate_ran) {
    outcome.verdict = RunVerdict::NotChecked;
    outcome.reason = i18n::t("road.reason_gate_not_run");
  } else if (!result.gate.passed) {
    outcome.verdict = RunVerdict::NotPassed;
    outcome.reason = unpassed_reason(result.gate);
  } else if (result.runtime_withheld) {
    // The gate passed; what holds the delivery back is the built app's proof.
    outcome.verdict = RunVerdict::Withheld;
    outcome.reason = i18n::t_args("road.reason_runtime_unverified", {*result.runtime_withheld});
    // With two failed routes this adds two failures. With none, the withheld reason becomes the
    // single failure, so the list still says what held the delivery.
    for (const std::string& route : result.failed_routes)
      outcome.failures.push_back(i18n::t_args("road.runtime_failure", {route}));
    if (result.failed_routes.empty())
      outcome.failures.push_back(i18n::t_args("road.runtime_failure", {*result.runtime_withheld}));
  } else if (request.writes_pack && !result.pack_written) {
    // A gate that passed still delivers nothing the user can check without its pack.
    outcome.verdict = RunVerdict::Withheld;
    outcome.reason = i18n::t_args("road.reason_pack_unwritten", {result.pack_failure});
  } else {
    // Also reached without a pack when `writes_pack` is false. `delivered` then follows
    // `pack_written`, and if that is false `outcome_lines` tells the score instead of a delivery.
    outcome.verdict = RunVerdict::Passed;
  }
  if (outcome.passed()) outcome.next_steps = {NextStep::VerifyRuntime, NextStep::Review};
  else outcome.next_steps = {NextStep::Verify, NextStep::Review};
  settle_exit(outcome, on_base);
  return outcome;
}

RunOutcome stopped_outcome(std::string reason, bool on_base) {
  RunOutcome outcome;
  outcome.verdict = RunVerdict::NotPassed;
  outcome.reason = std::move(reason);
  // Makes `outcome_lines` print the reason and list both next steps plainly, and `outcome_error`
  // report a hard stop. `gate_ran` must stay false here, as `outcome_lines` tests it before
  // `halted` and would print the score instead of the reason.
  outcome.halted = true;
  outcome.next_steps = {NextStep::Verify, NextStep::Review};
  settle_exit(outcome, on_base);
  // A stop is never a success, offline or not.
  outcome.fails_command = true;
  return outcome;
}

std::optional<RunOutcome> pipeline_outcome(const pipeline::PipelineOutcome& outcome, bool on_base) {
  if (outcome.gate) return std::nullopt;
  if (outcome.phase == Phase::DocsConfirm) return std::nullopt;  // a documents-only lane: nothing was built
  RunOutcome ending;
  ending.reached_delivery = outcome.phase == Phase::Delivery;
  ending.delivered = pack_among(outcome);
  ending.gate_ran = outcome.quality.has_value();
  if (outcome.quality) {
    ending.score = outcome.quality->score;
    ending.verdict = state::verdict_of_gate(true, outcome.quality->passed);
    if (!outcome.quality->passed) {
      ending.failures = outcome.quality->findings;
      ending.reason = unpassed_reason(*outcome.quality);
    }
  } else if (outcome.phase == Phase::Quality || outcome.delivery_skipped || ending.reached_delivery) {
    // Quality or delivery was reached, or delivery was skipped, yet no gate result exists: the
    // build is unjudged, not failed.
    ending.verdict = RunVerdict::NotChecked;
    ending.reason = "the quality gate did not run on this build";
  } else {
    // The run ended in some other phase with no gate result, so there is no score to tell and the
    // reason is the blocked text.
    ending.verdict = RunVerdict::NotPassed;
    ending.reason = std::string(i18n::t("run_end.blocked"));
  }
  // Example: offline, a failed gate at Quality with delivery not skipped returns here with
  // Continue and a failing command. The same gate with `delivery_skipped` set goes on below, gets
  // Doctor as its step, and does not fail the command.
  if (!ending.reached_delivery && !outcome.delivery_skipped && ending.verdict != RunVerdict::Passed) {
    // Stopped short of delivery: that fails the command even offline.
    ending.next_steps = {NextStep::Continue};
    ending.fails_command = true;
    return ending;
  }
  if (ending.passed()) {
    ending.next_steps = {NextStep::VerifyRuntime, NextStep::Review};
  } else {
    ending.next_steps = {unpassed_step(on_base)};
  }
  settle_exit(ending, on_base);
  return ending;
}

RunOutcome gate_outcome(const quality::GateVerdict& gate, bool on_base) {
  RunOutcome outcome;
  // Counts as reached because this lane ends at its gate: otherwise a failed gate would be told
  // with the continue sentence and the blocked headline.
  outcome.reached_delivery = true;
  outcome.gate_ran = true;
  outcome.score = gate.score;
  outcome.verdict = state::verdict_of_gate(true, gate.passed);
  if (!gate.passed) {
    outcome.failures = gate.findings;
    outcome.reason = unpassed_reason(gate);
    outcome.next_steps = {unpassed_step(on_base)};
  } else {
    outcome.next_steps = {NextStep::Review};
  }
  settle_exit(outcome, on_base);
  return outcome;
}

RunOutcome held_at_gate_outcome(const quality::GateVerdict& gate) {
  // Score, verdict, failures and reason are taken from `gate_outcome`; the fields below are then
  // overwritten, because this run can still go on to delivery.
  RunOutcome outcome = gate_outcome(gate, true);
  outcome.reached_delivery = false;
  outcome.next_steps = {NextStep::Continue};
  outcome.fails_command = true;
  return outcome;
}

// A pass returns early with its own lines. Other verdicts share one layout: verdict line,
// failures, then the next steps.
std::vector<std::string> outcome_lines(const RunOutcome& outcome, i18n::Lang lang, state::StepForm form) {
  std::vector<std::string> lines;
  const auto typed = [form](NextStep step) { return state::next_step_command(step, form); };
  // An empty list falls back to Review, so `front()` is never called on an empty vector.
  const std::string_view first_step = typed(outcome.next_steps.empty() ? NextStep::Review : outcome.next_steps.front());
  switch (outcome.verdict) {
    case RunVerdict::Passed:
      if (outcome.delivered) {
        lines.emplace_back(i18n::t_in(lang, "run_end.delivered"));
        lines.push_back(i18n::t_args_in(lang, "run_end.refresh_report", {typed(NextStep::RefreshReport)}));
      } else {
        lines.push_back(i18n::t_args_in(lang, "road.passed_no_pack", {outcome.score}));
      }
      for (const NextStep step : outcome.next_steps) lines.push_back(i18n::t_args_in(lang, "road.next_step", {typed(step)}));
      return lines;
    case RunVerdict::NotPassed:
      // `gate_ran` is tested first because only a judged build has a score; the other two lines
      // carry the reason instead.
      if (outcome.gate_ran) lines.push_back(i18n::t_args_in(lang, "run.gate_not_passed", {outcome.score}));
      else if (outcome.halted) lines.push_back(i18n::t_args_in(lang, "road.halted", {outcome.reason}));
      else lines.push_back(i18n::t_args_in(lang, "road.not_passed", {outcome.reason}));
      break;
    case RunVerdict::Withheld:
      lines.push_back(i18n::t_args_in(lang, "road.withheld", {outcome.reason}));
      break;
    case RunVerdict::NotChecked:
      lines.push_back(i18n::t_args_in(lang, "road.not_checked", {outcome.reason}));
      break;
  }
  // Only a gate that ran and failed gets this bullet; a Withheld or NotChecked ending with no
  // failures adds none.
  if (outcome.failures.empty() && outcome.verdict == RunVerdict::NotPassed && outcome.gate_ran)
    lines.push_back(bullet(i18n::t_in(lang, "run.gate_no_findings")));
  for (const std::string& failure : outcome.failures) lines.push_back(bullet(failure));
  // A pack can exist beside a failed gate: `pipeline_outcome` sets `delivered` from the phase, not
  // from the verdict.
  if (outcome.delivered) lines.emplace_back(i18n::t_in(lang, "run.gate_release_not_ready"));
  // Counts the steps already worded in a sentence. For {Verify, Review}, an ending that did not
  // halt puts Verify in the sentence and lists only Review; a halted one has no sentence, so it
  // lists both.
  std::size_t shown = 0;
  if (!outcome.halted) {
    // A check that can be run again once the findings are fixed.
    if (!outcome.reached_delivery) lines.push_back(i18n::t_args_in(lang, "run.gate_next_continue", {first_step}));
    else if (outcome.next_steps.empty() || outcome.next_steps.front() != NextStep::Doctor)
      lines.push_back(i18n::t_args_in(lang, "run.gate_next_redo", {first_step}));
    else lines.push_back(i18n::t_args_in(lang, "run.gate_next_base", {first_step}));
    shown = 1;
  }
  for (std::size_t i = shown; i < outcome.next_steps.size(); ++i)
    lines.push_back(i18n::t_args_in(lang, "road.next_step", {typed(outcome.next_steps[i])}));
  return lines;
}

// Halted endings are exempt from the blocked headline, so a stopped run reads as not passed, while
// a failed gate held before delivery reads as blocked.
std::string outcome_headline(const RunOutcome& outcome, i18n::Lang lang) {
  // Short of delivery, whatever held it: the run stopped before delivering.
  if (!outcome.passed() && !outcome.reached_delivery && !outcome.halted) return std::string(i18n::t_in(lang, "run_end.blocked"));
  switch (outcome.verdict) {
    case RunVerdict::Passed: return std::string(i18n::t_in(lang, "run_end.complete"));
    case RunVerdict::NotPassed: return std::string(i18n::t_in(lang, "run.headline_gate_not_passed"));
    case RunVerdict::Withheld: return std::string(i18n::t_in(lang, "road.headline_withheld"));
    case RunVerdict::NotChecked: return std::string(i18n::t_in(lang, "road.headline_not_checked"));
  }
  // Reached only by a value outside the cases above; it falls back to not checked, so an unknown
  // verdict never reads as a success.
  return std::string(i18n::t_in(lang, "road.headline_not_checked"));
}

std::string verdict_line(const RunOutcome& outcome, i18n::Lang lang) {
  switch (outcome.verdict) {
    case RunVerdict::Passed:
      return outcome.delivered ? std::string(i18n::t_in(lang, "road.title_delivered")) : i18n::t_args_in(lang, "road.title_passed", {outcome.score});
    case RunVerdict::NotPassed: return i18n::t_args_in(lang, "road.title_not_passed", {outcome.score});
    case RunVerdict::Withheld: return std::string(i18n::t_in(lang, "road.title_withheld"));
    case RunVerdict::NotChecked: return std::string(i18n::t_in(lang, "road.title_not_checked"));
  }
  return std::string(i18n::t_in(lang, "road.title_not_checked"));
}

std::optional<std::string> outcome_error(const RunOutcome& outcome, std::string_view command) {
  // The flag decides before the verdict does, so an offline build with a failed gate can end
  // without an error.
  if (!outcome.fails_command) return std::nullopt;
  switch (outcome.verdict) {
    case RunVerdict::Passed: return std::nullopt;
    case RunVerdict::NotPassed:
      if (outcome.halted) return i18n::t_args("cmd_error.hard_stop", {command});
      if (outcome.gate_ran) return i18n::t_args("cmd_error.gate_not_passed", {command, outcome.score});
      return i18n::t_args("cmd_error.gate_blocked", {command});
    case RunVerdict::Withheld: return i18n::t_args("road.error_withheld", {command, outcome.reason});
    case RunVerdict::NotChecked:
      // Happens when the pipeline stops at Quality with no gate result: that is told as blocked,
      // like a run that ended earlier.
      if (!outcome.reached_delivery) return i18n::t_args("cmd_error.gate_blocked", {command});
      return i18n::t_args("road.error_not_checked", {command});
  }
  return std::nullopt;
}

}  // namespace tolvar::agent::road
