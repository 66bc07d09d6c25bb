/*
 * Runs the checks around the quality phase of a continuous run and decides whether the pipeline
 * stops. quality_phase_checks first verifies the workspace and logs the outcome, then has the gate
 * judged, reads its report back from disk and turns it into a verdict. A stop is passed to the
 * caller as a text with the reason, and none means go on. Exceptions from the scans, the tree
 * check and the gate's judging are caught here, so a check that breaks becomes a missing result
 * instead of ending the run.
 */
#include "agent/continuous/checks.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/quality/quality_gate.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/session/rework_turn.hpp"
#include "agent/state/reply_helpers.hpp"
#include "agent/verify/tree_check.hpp"
#include "agent/verify/verification.hpp"
#include "agent/verify/scanned_gate.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::continuous {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReportSuffix = "-quality-gate.json";
constexpr std::string_view kUnknownScore = "?";

std::vector<std::string> scan_governance(const session::SessionRun& run) {
  try {
    return quality::scan_workspace_governance(run.context);
  } catch (const std::exception&) {
    return {};  // a scan that cannot run is skipped; the quality gate looks again
  }
}

// Informs only: failed steps are told to the user and logged, but nothing is returned, and whether
// to stop is left to the gate.
void verify_workspace(const session::SessionRun& run) {
  std::vector<quality::VerifyOutcome> outcomes;
  try {
    outcomes = verify::check_tree(run.context.project_root);
  } catch (const std::exception&) {
    // Without outcomes there is nothing to log or tell.
    return;
  }
  try {
    quality::append_verify_run(run.context.project_root, "quality", outcomes);
  } catch (const std::exception&) {
    // The notice below still tells the user; the gate scores the files it finds.
  }
  if (const std::optional<std::string> line = verify::recalled_line(outcomes)) run.notice(*line);
  // Also true for an empty list, so a tree with nothing to check ends here without a failure
  // notice.
  if (std::none_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.failed(); })) return;
  run.notice(std::string(i18n::t("continuous.verify_failed")));
  // Each failed step with what explains it, as the director's record names it.
  for (const quality::VerifyOutcome& outcome : outcomes)
    if (outcome.failed()) run.notice("  " + verify::failed_step_line(outcome));
}

// What the gate left to read: the report's text, or none; and whether the
// gate ran and named its report among the files it wrote.
struct GateReport {
  // Stays false when judging threw; the report file is then not looked at, so `text` is none as
  // well.
  bool evaluated = false;
  // Kept apart from `text` because the gate may name a report that cannot be read afterwards.
  // Either one is enough for quality_phase_checks to treat the gate as having run.
  bool reported = false;
  std::optional<std::string> text;
};

GateReport evaluate_gate(const session::SessionRun& run, std::uint8_t requirement_class) {
  GateReport report;
  try {
    const std::vector<fs::path> written = verify::judge_quality_gate(run.context, requirement_class);
    report.evaluated = true;
    report.reported = std::any_of(written.begin(), written.end(), [](const fs::path& path) {
      // Only the ending of each path is compared, so the slug in front does not matter. The lossy
      // decoding lets a path with invalid UTF-8 be compared too.
      return text::decode_utf8_lossy(path.native()).ends_with(kReportSuffix);
    });
  } catch (const std::exception&) {
    return report;
  }
  const fs::path path = quality::quality_gate_json_path(run.context.project_root, quality::resolve_slug(run.context));
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome == files::ReadOutcome::Read) report.text = std::move(read.bytes);
  return report;
}

// Tells the user why the gate holds delivery and returns the stop reason; the result always has a
// value. The order of notices is the result with its score, then the findings if the report has
// some, then the closing line.
std::optional<std::string> block(const session::SessionRun& run, const std::string& score,
                                 const std::optional<std::string>& report_text) {
  run.notice(i18n::t_args("continuous.quality_gate_result", {score, i18n::t("continuous.word_blocked")}));
  if (report_text) {
    const std::vector<std::string> findings = quality::top_quality_findings(*report_text);
    if (!findings.empty()) {
      std::string lines;
      // The line break goes before each finding but the first, so "a" and "b" become two lines
      // with no empty one at the end.
      for (const std::string& finding : findings) lines += (lines.empty() ? "" : "\n") + fmt::format("  · {}", finding);
      run.notice(i18n::t_args("continuous.quality_gate_findings", {lines}));
    }
  }
  run.notice(i18n::t_args("continuous.quality_gate_blocked", {score}));
  // The score is put in as text, so a gate that could not be evaluated reads "(?/100)".
  return fmt::format(
      "quality gate failed ({}/100) — pipeline stopped at quality, nothing delivered (continuous deterministic gate)",
      score);
}

}  // namespace

// Makes one attempt only: scan, one rework turn with the violations as its prompt, then a second
// scan to report what is left. Remaining violations are announced but do not stop the run.
void governance_catchup(const session::SessionRun& run, state::Phase phase) {
  if (state::is_claude_code(run.context.backend)) return;
  const std::vector<std::string> violations = scan_governance(run);
  if (violations.empty()) return;
  run.notice(i18n::t_args("continuous.governance_catchup", {std::to_string(violations.size())}));
  // When the rework turn reports false nothing is scanned again, and the user gets no closing
  // notice.
  if (!session::rework_turn_entry(run, phase, state::governance_rework_prompt(violations))) return;
  const std::vector<std::string> remaining = scan_governance(run);
  if (remaining.empty()) {
    run.notice(std::string(i18n::t("continuous.governance_clean")));
  } else {
    run.notice(i18n::t_args("continuous.governance_remaining", {std::to_string(remaining.size())}));
  }
}

QualityPhaseResult quality_phase_checks(const session::SessionRun& run, bool strict, std::uint8_t requirement_class) {
  // Runs before the gate is judged, so that the log it appends is already on disk by then.
  verify_workspace(run);
  const GateReport report = evaluate_gate(run, requirement_class);

  // A gate that could not be evaluated, or left no report to read, has not
  // checked the build: a strict gate holds delivery on it; an advisory one
  // lets the run go on, and the run's end says no gate was had.
  if (!report.evaluated || (!report.text && !report.reported)) {
    // The verdict carries the missing gate as a finding, so the caller can see it in advisory mode
    // too, where no stop reason is returned.
    quality::GateVerdict unchecked;
    unchecked.findings.push_back(std::string(i18n::t("continuous.quality_gate_missing")));
    if (!strict) return QualityPhaseResult{std::nullopt, std::move(unchecked)};
    return QualityPhaseResult{block(run, std::string(kUnknownScore), std::nullopt), std::move(unchecked)};
  }
  // When the gate named a report that could not be read, the verdict keeps its default values and
  // is judged by them below.
  quality::GateVerdict verdict;
  if (report.text) verdict = quality::gate_verdict(*report.text);
  if (verdict.passed) {
    run.notice(i18n::t_args("continuous.quality_gate_result", {verdict.score, "PASSED"}));
    return QualityPhaseResult{std::nullopt, std::move(verdict)};
  }
  // An advisory gate reports its score and lets the run go on; the failed verdict still reaches
  // the caller.
  if (!strict) {
    run.notice(i18n::t_args("continuous.quality_gate_advisory", {verdict.score}));
    return QualityPhaseResult{std::nullopt, std::move(verdict)};
  }
  // Called before the verdict is moved into the result, because it still needs the score.
  std::optional<std::string> stop = block(run, verdict.score, report.text);
  // The third value tells whether this stop rests on a report that was really read. The other
  // returns leave it at its default.
  return QualityPhaseResult{std::move(stop), std::move(verdict), report.text.has_value()};
}

// Stops the pipeline when the project has no real source file. One such file is enough to pass,
// and nothing is emitted then; otherwise the user's message goes to the sink and the reason to the
// caller.
std::optional<std::string> real_source_gate(const fs::path& root, const events::EventSink& sink) {
  if (!quality::real_source_files(root).empty()) return std::nullopt;
  sink.emit(events::Log{std::string(i18n::t("continuous.no_source_hardstop"))});
  return std::string("no real source files produced — pipeline stopped (continuous hard gate)");
}

}  // namespace tolvar::agent::continuous
