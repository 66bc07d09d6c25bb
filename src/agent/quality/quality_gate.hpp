#pragma once

// The quality gate's report (`output/<slug>-quality-gate.json` and its
// Markdown twin), its totals and pass rule, and the two readers its callers
// use on the JSON file: the score/passed scan and the top findings.
//
// A gate that counted no check has judged nothing and never passes, whatever
// the configured threshold.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "agent/quality/check_status.hpp"
#include "agent/quality/gate_scope.hpp"
#include "agent/quality/gate_verdict.hpp"
#include "agent/state/phase.hpp"
#include "agent/state/run_context.hpp"
#include "core/json/codec.hpp"

namespace tolvar::agent::quality {

struct QualityCheck {
  std::string name;
  std::string category;     // "artifact" makes a failure critical
  std::string description;
  CheckStatus status = CheckStatus::Failed;
  std::int32_t score = 0;   // 0 to 100 as the gate writes it; the reader takes any i32
  float weight = 1.0F;
  std::string details;

  static constexpr std::string_view json_name = "QualityCheck";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("name", &QualityCheck::name, kRequired),
                           field("category", &QualityCheck::category, kRequired),
                           field("description", &QualityCheck::description, kRequired),
                           field("status", &QualityCheck::status, kRequired),
                           field("score", &QualityCheck::score, kRequired),
                           field("weight", &QualityCheck::weight, kRequired),
                           field("details", &QualityCheck::details, kRequired));
  }
  bool operator==(const QualityCheck&) const = default;
};

struct QualitySummary {
  std::string executive_summary;
  // "slug", "spec_version" and "threshold" (the score a pass needs, in
  // decimal; reports written before it was kept lack it).
  std::map<std::string, std::string> summary_context;

  static constexpr std::string_view json_name = "QualitySummary";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("executive_summary", &QualitySummary::executive_summary, kRequired),
                           field("summary_context", &QualitySummary::summary_context, kRequired));
  }
  bool operator==(const QualitySummary&) const = default;
};

struct QualityReport {
  bool passed = false;
  std::int32_t total_score = 0;  // 0 to 100 as the gate writes it
  float weighted_score = 0.0F;
  std::string scenario;
  std::vector<std::string> critical_failures;
  std::vector<std::string> recommendations;
  QualitySummary summary;
  std::vector<QualityCheck> checks;
  // The scan clauses the gate set aside for this project, each with its
  // reason's key: the decision the other surfaces render (judged_scan.hpp).
  // Left out when empty; reports written before it was kept lack it.
  SetAsideClauses set_aside_clauses;

  static constexpr std::string_view json_name = "QualityReport";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("passed", &QualityReport::passed, kRequired),
                           field("total_score", &QualityReport::total_score, kRequired),
                           field("weighted_score", &QualityReport::weighted_score, kRequired),
                           field("scenario", &QualityReport::scenario, kRequired),
                           field("critical_failures", &QualityReport::critical_failures, kRequired),
                           field("recommendations", &QualityReport::recommendations, kRequired),
                           field("summary", &QualityReport::summary, kRequired),
                           field("checks", &QualityReport::checks, kRequired),
                           field("set_aside_clauses", &QualityReport::set_aside_clauses, json::kOmitEmpty));
  }
  bool operator==(const QualityReport&) const = default;
};

inline constexpr std::string_view kQualityScenario = "1-N+1";

// Folds checks into a report: totals over the counted checks (status not
// "n/a"), critical failures, recommendations, pass rule and summary. A failed
// artefact check, failed build and test results and a leaked secret ("No
// leaked secrets" or "Pre-PR security scan" failed) are critical: the gate
// does not pass with one of them, whatever the score.
QualityReport build_quality_report(std::vector<QualityCheck> checks, std::uint32_t threshold, std::string_view slug);

// The checks left after `skip_checks` (exact name, or lower-cased with "_" for blanks).
std::vector<QualityCheck> drop_skipped_checks(std::vector<QualityCheck> checks,
                                              const std::vector<std::string>& skip_checks);

// Sets aside the checks that do not apply to this run: with `static_frontend`
// the server, API and data checks, and every check of something the road
// did not ask for (gate_scope.hpp). A check that passed stays as it is; one
// set aside gets status "n/a" and a reason in front of its details.
void mark_not_applicable(std::vector<QualityCheck>& checks, bool static_frontend, const GateScope& scope);
// The same for a phase road: `lean_build` is a lane without `docs`.
void mark_not_applicable(std::vector<QualityCheck>& checks, bool static_frontend, bool lean_build);

// The phases of the run's lane for a requirement class code (0 to 6); any
// other code derives the class, and the lane, from the requirement.
std::vector<state::Phase> gate_lane(std::string_view requirement, std::uint8_t scale);

// The Markdown twin, for a person: headings, labels, names, statuses and
// details in the current language; categories and scores as stored.
std::string render_quality_report_markdown(const QualityReport& report);

// The report in a gate file; none when the text is not one.
std::optional<QualityReport> parse_quality_report(std::string_view text);

// A check's name as the user reads it. The report stores the gate's own
// English names, which its readers and the lessons match on; a name the gate
// gives is shown in the current language, any other as stored.
std::string_view shown_check_name(std::string_view stored);
// A check's stored category in the current language (an unknown one as stored).
std::string_view shown_check_category(std::string_view stored);

std::filesystem::path quality_gate_json_path(const std::filesystem::path& root, std::string_view slug);
std::filesystem::path quality_gate_markdown_path(const std::filesystem::path& root, std::string_view slug);

// Scores the workspace and writes both report files; then appends the audit
// row, records the checks that did not pass as lessons and refreshes the
// placeholder-debt ledger (these last steps never fail the gate). `scale` is a
// requirement class code (7 = derive it from the requirement). Returns the
// JSON path, then the Markdown path. Throws `Error` when `output` cannot be
// created or a report file cannot be written.
// `road` says what asked for the work: the lane of phases, or the
// director's plan saved in `.tolvar/plan.json` (the lane when there is none).
enum class GateRoad { Lane, Plan };
std::vector<std::filesystem::path> evaluate_quality_gate(const state::RunContext& run, std::uint8_t scale,
                                                        GateRoad road = GateRoad::Lane);

// The verdict fields of a gate file, read from its top-level object only:
// the unsigned "total_score" ("?" when there is none), whether "passed" is
// true, and the threshold the score was held to (from the summary context). `verdict` tells a missing
// or unreadable "passed" (none) from a written false, for views that show
// "?" then. A text that is not a JSON object gives none of them.
struct GateScan {
  std::string score = "?";
  bool passed = false;
  std::optional<bool> verdict;
  std::optional<std::uint32_t> threshold;
};
GateScan scan_quality_gate_json(std::string_view text);

// The verdict of a gate file's text: its score and pass flag as
// `scan_quality_gate_json` reads them (a missing or unreadable flag is not
// passed) and `top_quality_findings`.
GateVerdict gate_verdict(std::string_view text);

// What failed, at most five lines of a gate file: its failed checks (the
// critical ones first), then its warnings, each group from the lowest score
// up ("name: details", or "name (status)" when the details are blank). A
// check set aside as "n/a" is never listed and no check is listed twice.
// Empty when the text is not a report.
std::vector<std::string> top_quality_findings(std::string_view text);

}  // namespace tolvar::agent::quality
