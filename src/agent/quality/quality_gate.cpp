/*
 * Scores a workspace, writes the verdict as a JSON report with a Markdown twin, and reads such
 * reports back. A gate run works out the scope of the work, runs the checks, drops the skipped
 * ones, sets aside those that do not apply, folds the rest into totals and a pass flag, and writes
 * both files before the follow-up records are made. This order matters, because totals and
 * critical failures are computed from the statuses the earlier steps leave behind. Reports store
 * fixed names and detail texts for programs to match on, and the display functions translate them
 * when shown. On the reading side, one scan tolerates incomplete files, while the list of findings
 * needs a complete report.
 */
#include "agent/quality/quality_gate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <system_error>

#include "agent/quality/debt_ledger.hpp"
#include "agent/quality/gate_checks.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/quality/phase_audit.hpp"
#include "agent/quality/phase_chain.hpp"
#include "agent/quality/quality_failures.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/config.hpp"
#include "agent/state/derived_contracts.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::quality {

namespace {

// The one test for what enters the totals. A check that is not applicable stays in the report but
// moves neither score nor weight.
bool counted(const QualityCheck& check) { return check.status != CheckStatus::NotApplicable; }

// A counted check that did not pass gets a recommendation.
bool recommended(const QualityCheck& check) { return check.status != CheckStatus::Passed && counted(check); }

// The check name as `skip_checks` may spell it: ASCII lower case, blanks as "_".
std::string underscored_name(std::string_view name) {
  // Hyphens and other signs stay as they are: "OpenAPI contract" becomes "openapi_contract", but
  // "Pre-PR security scan" becomes "pre-pr_security_scan".
  std::string out = text::to_lower_ascii(name);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

constexpr std::uint8_t kScaleCodes = 7;  // codes 0 to 6 name a class; others derive it

// The summary-context key of the threshold the score was held to.
constexpr std::string_view kThresholdKey = "threshold";

// Accepts a text that is a decimal number from end to end and fits 32 bits. "90" gives 90, while
// "90%", "-1", an empty text and an overflowing number give none, so a half-read value is never
// taken for the threshold.
std::optional<std::uint32_t> parse_threshold(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Checks whose subject a static frontend does not have.
constexpr std::array<std::string_view, 10> kServerSideChecks{
    "Auth coverage",
    "OpenAPI contract",
    "Pagination strategy",
    "API URL consistency",
    "Ops artifacts present",
    "Input validation coverage",
    "Error handling convention",
    "PRD↔Architecture alignment",
    "PRD routes↔contract coverage",
    "Frontend↔contract conformance",
};

// Checks that fail only on a hard-coded secret.
constexpr std::array<std::string_view, 2> kSecretChecks{"No leaked secrets", "Pre-PR security scan"};

// Compares whole names with case, so a check renamed where it is made must be renamed in these
// lists too, or it silently loses its special treatment.
template <std::size_t N>
bool named_in(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// `reason_key` names the set-aside text, which holds the former details.
void set_aside(QualityCheck& check, std::string_view reason_key) {
  // The score is left untouched; the status alone takes the check out of the totals, the critical
  // failures and the recommendations.
  check.status = CheckStatus::NotApplicable;
  check.details = gate_detail(reason_key, {check.details});
}

// Every check of the report, in report order.
std::vector<QualityCheck> run_checks(const GateInputs& inputs) {
  std::vector<QualityCheck> checks = artefact_evidence_checks(inputs);
  // Takes the list by value so that the strings of each check can be moved into the report list
  // instead of copied.
  auto append = [&](std::vector<QualityCheck> more) {
    checks.insert(checks.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  append(output_surface_checks(inputs));
  append(design_contract_checks(inputs));
  checks.push_back(ops_artifacts_check(inputs));
  append(compliance_checks(inputs));
  return checks;
}

// What the road asked for: the director's saved plan, or the lane (also for
// a director run that saved no plan).
GateScope road_scope(const state::RunContext& run, const GateInputs& inputs, GateRoad road) {
  // The lane's scope is the starting point and stays in force unless the road is a plan and a
  // saved plan can be loaded.
  GateScope scope = lane_scope(inputs.lane);
  if (road == GateRoad::Plan)
    if (const std::optional<plan::Plan> plan = plan::load_plan(run.project_root))
      scope = plan_scope(*plan, inputs.slug, run.requirement);
  // Applied to whichever scope was chosen above. It has to come last, since assigning a new scope
  // afterwards would throw away what it added.
  rule_out_by_project(scope, state::read_output_doc(run.project_root, inputs.slug, "architecture"),
                      !frontend_api_paths(run.project_root).empty());
  return scope;
}

// The steps after the report is written. They leave the report as it stands
// and report nothing: each writer passes over its own failures.
void record_after_report(const state::RunContext& run, const std::filesystem::path& json_path,
                         const QualityReport& report, std::string_view slug) {
  // Runs once the JSON file exists, because the audit row refers to it by path.
  record_phase_audit(run.project_root, "tolvar/agent.quality", json_path, "QK-EVID-003", "quality report written");
  record_quality_failure_lessons(run.project_root, report.checks, slug, run.requirement);
  // The scan covers the folder that holds the report, which is the run's `output` folder.
  const auto debt = scan_placeholder_debt(json_path.parent_path());
  if (debt.empty()) return;
  write_debt_ledger(run.project_root, debt);
  record_debt_lessons(run.project_root, debt, run.requirement);
}

}  // namespace

// Removes the checks altogether, unlike setting them aside: a dropped check appears nowhere in the
// report and cannot be critical. An entry must equal one of the two spellings exactly, so
// "openapi_contract" drops "OpenAPI contract" and "OpenAPI_contract" does not.
std::vector<QualityCheck> drop_skipped_checks(std::vector<QualityCheck> checks,
                                              const std::vector<std::string>& skip_checks) {
  if (skip_checks.empty()) return checks;
  std::erase_if(checks, [&](const QualityCheck& check) {
    const std::string alt = underscored_name(check.name);
    return std::any_of(skip_checks.begin(), skip_checks.end(),
                       [&](const std::string& entry) { return entry == check.name || entry == alt; });
  });
  return checks;
}

// The pass rule uses the plain mean, not the weighted one, and the mean is cut to a whole number:
// 100, 90, 80 and 89 add up to 359, and 359 / 4 gives 89, which misses a threshold of 90. Score
// and threshold are compared as 64-bit signed numbers, so a negative score is not turned into a
// huge unsigned one. Statuses must be final before this call.
QualityReport build_quality_report(std::vector<QualityCheck> checks, std::uint32_t threshold, std::string_view slug) {
  QualityReport report;
  // Summed in 64 bits because a check read from a file may carry any 32-bit score.
  std::int64_t sum = 0;
  std::int64_t count = 0;
  float weighted_sum = 0.0F;
  float weights = 0.0F;
  for (const auto& check : checks) {
    if (!counted(check)) continue;
    sum += check.score;
    ++count;
    weighted_sum += static_cast<float>(check.score) * check.weight;
    weights += check.weight;
  }
  report.total_score = count == 0 ? 0 : static_cast<std::int32_t>(sum / count);
  // Written as a negated comparison so that a zero, negative or NaN sum of weights gives 0 instead
  // of a meaningless quotient. Scores 100 with weight 1 and 50 with weight 3 give 250 / 4 = 62.5,
  // where the plain mean is 75.
  report.weighted_score = (count == 0 || !(weights > 0.0F)) ? 0.0F : weighted_sum / weights;

  // Critical failures are gathered in three passes, so the list runs from artefacts to build
  // results to secrets, not in report order. Names are copied, which keeps them valid after the
  // checks are moved away below.
  for (const auto& check : checks)
    if (check.status == CheckStatus::Failed && check.category == "artifact") report.critical_failures.push_back(check.name);
  for (const auto& check : checks)
    if (check.name == "Build & test results" && check.status == CheckStatus::Failed) report.critical_failures.push_back(check.name);
  // A leaked secret fails the gate at any threshold: no score makes it safe to ship.
  for (const auto& check : checks)
    if (check.status == CheckStatus::Failed && named_in(kSecretChecks, check.name)) report.critical_failures.push_back(check.name);
  for (const auto& check : checks)
    if (recommended(check))
      report.recommendations.push_back(gate_detail("gate_report.recommendation", {check.name, check.details}));

  // A gate that counted no check has judged nothing: it does not pass.
  report.passed = count > 0 && static_cast<std::int64_t>(report.total_score) >= static_cast<std::int64_t>(threshold) &&
                  report.critical_failures.empty();
  const std::string score = std::to_string(report.total_score);
  // The failure text serves every way of not passing. With a score of 95, a threshold of 90 and
  // one critical failure it is the count, not the score, that explains the result.
  report.summary.executive_summary =
      report.passed ? gate_detail("gate_report.summary_passed", {score})
                    : gate_detail("gate_report.summary_failed_threshold",
                                  {score, std::to_string(threshold), std::to_string(report.critical_failures.size())});
  // The threshold is stored as text, and both the Markdown renderer and the JSON scan look it up
  // under this same key.
  report.summary.summary_context = {{"slug", std::string(slug)},
                                    {"spec_version", std::string(state::kSpecVersion)},
                                    {std::string(kThresholdKey), std::to_string(threshold)}};
  report.scenario = std::string(kQualityScenario);
  // Must stay behind all the loops above, since the moved-from list no longer holds the checks.
  report.checks = std::move(checks);
  return report;
}

// Works in two loops: the first goes by check name for static frontends, the second by the
// artefacts a check judges. Both leave passed checks alone, so a good result still counts even
// when nobody asked for it.
void mark_not_applicable(std::vector<QualityCheck>& checks, bool static_frontend, const GateScope& scope) {
  for (QualityCheck& check : checks) {
    if (static_frontend && check.status != CheckStatus::Passed && named_in(kServerSideChecks, check.name))
      set_aside(check, "gate_detail.na_static");
  }
  // What the project rules out, or the road never asked to be written,
  // cannot fail it, whatever the road.
  for (QualityCheck& check : checks) {
    if (check.status == CheckStatus::Passed) continue;
    const std::vector<Asked> judged = judged_artefacts(check.name);
    // What the project rules out is looked at before what was asked for, so the check carries the
    // specific reason recorded for that artefact rather than the general one of the scope.
    const auto ruled_out = std::find_if(judged.begin(), judged.end(),
                                        [&](Asked asked) { return scope.ruled_out.contains(asked); });
    if (ruled_out != judged.end()) {
      set_aside(check, scope.ruled_out.at(*ruled_out));
      continue;
    }
    // One artefact that was not asked for is enough to set the check aside: a check judging two,
    // of which one was asked for, does not count. A check that judges no artefact passes this
    // test, as all_of is true for an empty list, and keeps its status.
    if (std::all_of(judged.begin(), judged.end(), [&](Asked asked) { return scope.asked.contains(asked); })) continue;
    set_aside(check, scope.reason_key);
  }
}

void mark_not_applicable(std::vector<QualityCheck>& checks, bool static_frontend, bool lean_build) {
  // A lean build is expressed as an empty lane and a full one as a lane holding just the docs
  // phase, so both go through the same scope rules as a real run.
  const std::vector<state::Phase> lane = lean_build ? std::vector<state::Phase>{} : std::vector{state::Phase::Docs};
  mark_not_applicable(checks, static_frontend, lane_scope(lane));
}

// With a code from 0 to 6 the requirement text is not consulted at all. From 7 up the text is used
// twice, to find the class and then to pick the phases for it.
std::vector<state::Phase> gate_lane(std::string_view requirement, std::uint8_t scale) {
  if (scale < kScaleCodes) return phase_chain(static_cast<TaskKind>(scale));
  return lane_phases(classify_requirement_scale(requirement), requirement);
}

namespace {

// A check's status as the report's reader sees it.
std::string_view shown_check_status(CheckStatus status) {
  // There is no default label, so a compiler that warns about unhandled enumerators will point
  // here when a status is added. Until then such a status would be shown as not applicable.
  switch (status) {
    case CheckStatus::Passed: return i18n::t("gate_report.status_passed");
    case CheckStatus::Warning: return i18n::t("gate_report.status_warning");
    case CheckStatus::Failed: return i18n::t("gate_report.status_failed");
    case CheckStatus::NotApplicable: break;
  }
  return i18n::t("gate_report.status_na");
}

// The recommendations as the report's reader sees them: one for each counted
// check that did not pass, as the gate stores them.
std::vector<std::string> shown_recommendations(const QualityReport& report) {
  // Rebuilt from the checks instead of translating `report.recommendations`, whose lines already
  // have name and details merged into one stored text.
  std::vector<std::string> lines;
  for (const auto& check : report.checks)
    if (recommended(check))
      lines.push_back(
          i18n::t_args("gate_report.recommendation", {shown_check_name(check.name), shown_gate_detail(check.details)}));
  return lines;
}

}  // namespace

std::string render_quality_report_markdown(const QualityReport& report) {
  // Written for a person: every heading, label and cell in the current
  // language. The JSON twin keeps the gate's own English for programs.
  std::string out = fmt::format("# {}\n\n", i18n::t(report.passed ? "gate_report.title_passed" : "gate_report.title_failed"));
  const std::string score = std::to_string(report.total_score);
  out += i18n::t_args("gate_report.total", {score, fmt::format("{:.1f}", report.weighted_score)}) + "\n\n";
  const std::string critical = std::to_string(report.critical_failures.size());
  // Three cases: passed, failed with a known threshold, and failed without one. The lookup is
  // needed because a parsed report may lack the key.
  if (report.passed) out += i18n::t_args("gate_report.summary_passed", {score});
  else if (const auto threshold = report.summary.summary_context.find(std::string(kThresholdKey));
           threshold != report.summary.summary_context.end())
    out += i18n::t_args("gate_report.summary_failed_threshold", {score, threshold->second, critical});
  else out += i18n::t_args("gate_report.summary_failed", {score, critical});  // a report from before the threshold was kept
  out += "\n\n";
  if (!report.critical_failures.empty()) {
    out += fmt::format("## {}\n\n", i18n::t("gate_report.h_critical"));
    for (const auto& name : report.critical_failures) out += fmt::format("- {}\n", shown_check_name(name));
    out += "\n";
  }
  out += fmt::format("## {}\n\n| {} | {} | {} | {} | {} |\n|---|---|---|---|---|\n", i18n::t("gate_report.h_checks"),
                     i18n::t("gate_report.col_check"), i18n::t("gate_report.col_category"),
                     i18n::t("gate_report.col_status"), i18n::t("gate_report.col_score"),
                     i18n::t("gate_report.col_details"));
  // Lists every check, including those set aside, so the reader can see the reason in the details
  // column.
  for (const auto& check : report.checks)
    out += fmt::format("| {} | {} | {} | {} | {} |\n", shown_check_name(check.name), shown_check_category(check.category),
                       shown_check_status(check.status), check.score, shown_gate_detail(check.details));
  // The heading is written only when there is a line to go under it.
  if (const auto recommendations = shown_recommendations(report); !recommendations.empty()) {
    out += fmt::format("\n## {}\n\n", i18n::t("gate_report.h_recommendations"));
    for (const auto& line : recommendations) out += "- " + line + "\n";
  }
  return out;
}

// A check's category as the report's reader reads it; the JSON keeps the stored word.
std::string_view shown_check_category(std::string_view stored) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCategories{{
      {"artifact", "gate_report.category_artifact"},
      {"quality", "gate_report.category_quality"},
      {"contract", "gate_report.category_contract"},
      {"compliance", "gate_report.category_compliance"},
      {"evidence", "gate_report.category_evidence"},
      {"delivery", "gate_report.category_delivery"},
  }};
  for (const auto& [word, key] : kCategories) {
    if (word != stored) continue;
    const std::string_view shown = i18n::t(key);
    // An empty translation falls back to the stored word, so the cell is never blank because of
    // the catalog. The fallback is a view of the caller's text and lives no longer than that text.
    return shown.empty() ? stored : shown;
  }
  return stored;
}

std::string_view shown_check_name(std::string_view stored) {
  struct NamedCheck {
    std::string_view stored;
    std::string_view key;
  };
  // The arrow is spelled as its three UTF-8 bytes, and the literal is split after them because a
  // hex escape takes in every hex digit that follows: joined up, the "A" of "Architecture" or the
  // "c" of "contract" would become part of the last escape. The names must match the stored ones
  // byte for byte.
  static constexpr NamedCheck kCheckNames[] = {
      {"Research content", "quality_check.research"},
      {"PRD content", "quality_check.prd"},
      {"Architecture content", "quality_check.architecture"},
      {"UI/UX content", "quality_check.uiux"},
      {"Discovery section", "quality_check.discovery"},
      {"Acceptance criteria depth", "quality_check.acceptance_depth"},
      {"Execution plan", "quality_check.execution_plan"},
      {"Real source code present", "quality_check.real_source"},
      {"API audit log", "quality_check.api_audit"},
      {"Tool-call audit log", "quality_check.tool_audit"},
      {"Emoji block events", "quality_check.emoji_blocks"},
      {"Hardcoded color block events", "quality_check.color_blocks"},
      {"Build & test results", "quality_check.build_test"},
      {"Anti-AI-slop check", "quality_check.anti_slop"},
      {"Design quality (code)", "quality_check.design_quality"},
      {"Typography contract conformance", "quality_check.typography"},
      {"API URL consistency", "quality_check.api_url"},
      {"PRD\xE2\x86\x94" "Architecture alignment", "quality_check.prd_architecture"},
      {"No leaked secrets", "quality_check.no_secrets"},
      {"Pre-PR security scan", "quality_check.security_scan"},
      {"Dark mode support", "quality_check.dark_mode"},
      {"Design system completeness", "quality_check.design_system"},
      {"OpenAPI contract", "quality_check.openapi"},
      {"Frontend\xE2\x86\x94" "contract conformance", "quality_check.conformance"},
      {"PRD routes\xE2\x86\x94" "contract coverage", "quality_check.prd_routes"},
      {"Input validation coverage", "quality_check.validation"},
      {"Auth coverage", "quality_check.auth"},
      {"Pagination strategy", "quality_check.pagination"},
      {"Error handling convention", "quality_check.errors"},
      {"Ops artifacts present", "quality_check.ops"},
  };
  // A linear search is enough for a table this short. A name missing from it is still shown, just
  // untranslated.
  for (const NamedCheck& named : kCheckNames) {
    if (named.stored == stored) {
      const std::string_view shown = i18n::t(named.key);
      return shown.empty() ? stored : shown;
    }
  }
  return stored;
}

// Bad JSON and a missing required field both end up as no report, so callers handle a single case
// instead of exceptions.
std::optional<QualityReport> parse_quality_report(std::string_view text) {
  try {
    return json::read_document<QualityReport>(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::filesystem::path quality_gate_json_path(const std::filesystem::path& root, std::string_view slug) {
  return root / "output" / (std::string(slug) + "-quality-gate.json");
}

std::filesystem::path quality_gate_markdown_path(const std::filesystem::path& root, std::string_view slug) {
  return root / "output" / (std::string(slug) + "-quality-gate.md");
}

// The steps depend on each other: the scope needs the inputs, the checks need the clauses taken
// from the scope, and the totals need the final statuses. An exception before the files are
// written leaves the previous report in place.
std::vector<std::filesystem::path> evaluate_quality_gate(const state::RunContext& run, std::uint8_t scale,
                                                        GateRoad road) {
  const std::string slug = resolve_slug(run);
  const auto output_dir = run.project_root / "output";
  std::error_code ec;
  // An `output` folder that already exists is not an error here.
  std::filesystem::create_directories(output_dir, ec);
  if (ec) throw Error(fmt::format("cannot create {}: {}", output_dir.string(), ec.message()));

  // A threshold the file cannot hold (negative, not a number) makes the
  // configuration reader fall back to its defaults, 90 among them.
  const state::QualityConfig config = state::load_project_config(run.project_root).quality;
  const bool static_frontend = !needs_backend(run.requirement, run.project_root, slug);
  GateInputs inputs{run.project_root, slug, run.requirement, gate_lane(run.requirement, scale), static_frontend};
  const GateScope scope = road_scope(run, inputs, road);
  // Must be filled in before run_checks, which hands these inputs to the checks. The same clauses
  // are copied into the report below, so the file records what the checks were given.
  inputs.set_aside_clauses = set_aside_clauses(scope);
  std::vector<QualityCheck> checks = drop_skipped_checks(run_checks(inputs), config.skip_checks);
  mark_not_applicable(checks, static_frontend, scope);
  QualityReport report = build_quality_report(std::move(checks), config.threshold, slug);
  report.set_aside_clauses = inputs.set_aside_clauses;

  const auto json_path = quality_gate_json_path(run.project_root, slug);
  const auto md_path = quality_gate_markdown_path(run.project_root, slug);
  try {
    // Each file is replaced as a whole, but the two are not written as a pair: if the Markdown
    // write fails, the new JSON is already there and the call still throws.
    write_atomic(json_path, json::write_pretty(report));
    write_atomic(md_path, render_quality_report_markdown(report));
  } catch (const Error& error) {
    throw error.context("cannot write the quality gate report");
  }
  // Reached only when both files were written, so a failed write leaves no audit row and no
  // lessons.
  record_after_report(run, json_path, report, slug);
  return {json_path, md_path};
}

// Reads field by field instead of parsing a full report, so a file that lacks other required
// fields still yields its score and flag. Each field that is missing or of the wrong type keeps
// its default, without affecting the others.
GateScan scan_quality_gate_json(std::string_view text) {
  GateScan scan;
  json::Value document;
  try {
    document = json::read_document<json::Value>(text);
  } catch (const std::exception&) {
    return scan;  // a torn or foreign file is no verdict
  }
  if (!document.is_object()) return scan;
  // Only the report's own top-level fields count: a check's details or a
  // nested object may hold the same key names.
  if (const auto score = document.find("total_score"); score != document.end()) {
    // A negative integer is neither unsigned nor a float, so it leaves "?". A fractional 87.9 is
    // shown as "87", and the upper bound keeps the cast to an integer within range.
    if (score->is_number_unsigned()) scan.score = std::to_string(score->get<std::uint64_t>());
    // A fractional score is shown by its whole part, as the gate never writes one.
    else if (score->is_number_float() && score->get<double>() >= 0.0 && score->get<double>() < 1e15)
      scan.score = std::to_string(static_cast<std::uint64_t>(score->get<double>()));
  }
  // A value that is not a boolean, such as the text "true", leaves `verdict` empty and `passed`
  // false.
  if (const auto passed = document.find("passed"); passed != document.end() && passed->is_boolean()) {
    scan.verdict = passed->get<bool>();
    scan.passed = *scan.verdict;
  }
  if (const auto summary = document.find("summary"); summary != document.end() && summary->is_object())
    if (const auto context = summary->find("summary_context"); context != summary->end() && context->is_object())
      if (const auto threshold = context->find(kThresholdKey); threshold != context->end() && threshold->is_string())
        scan.threshold = parse_threshold(threshold->get<std::string>());
  return scan;
}

// The text is parsed twice under different rules, so an incomplete report can give a score and a
// flag together with an empty list of findings.
GateVerdict gate_verdict(std::string_view text) {
  const GateScan scan = scan_quality_gate_json(text);
  return GateVerdict{scan.score, scan.passed, top_quality_findings(text)};
}

std::vector<std::string> top_quality_findings(std::string_view text) {
  constexpr std::size_t kMax = 5;
  const auto report = parse_quality_report(text);
  if (!report) return {};
  // What failed: the failed checks (critical ones first), then the warnings
  // that pulled the score down, lowest score first. A check set aside for
  // this run is no failure, and each check is named once.
  std::vector<const QualityCheck*> open;
  for (const auto& check : report->checks)
    if (check.status == CheckStatus::Failed || check.status == CheckStatus::Warning) open.push_back(&check);
  const auto critical = [&](const QualityCheck* check) {
    // Matched by name, because the report stores critical failures as names and keeps no flag on
    // the check itself.
    return std::find(report->critical_failures.begin(), report->critical_failures.end(), check->name) !=
           report->critical_failures.end();
  };
  const auto rank = [&](const QualityCheck* check) {
    if (check->status == CheckStatus::Failed) return critical(check) ? 0 : 1;
    return 2;
  };
  // Rank decides first, then the score: a critical failure at 80 comes before a plain failure at
  // 60, and both before a warning at 10. The sort is stable, so equal entries stay in report
  // order.
  std::stable_sort(open.begin(), open.end(), [&](const QualityCheck* a, const QualityCheck* b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a->score < b->score;
  });
  std::vector<std::string> findings;
  std::vector<std::string_view> named;
  for (const QualityCheck* check : open) {
    // Counts the lines already made, not the checks visited, so repeated names do not use up
    // places.
    if (findings.size() >= kMax) break;
    // As the list is sorted, the entry kept for a repeated name is its most serious one.
    if (std::find(named.begin(), named.end(), check->name) != named.end()) continue;
    named.push_back(check->name);
    // Kept in a named string because `details` is a trimmed view into it and is still read when
    // the line is built.
    const std::string shown = shown_gate_detail(check->details);
    const std::string_view details = text::trim(shown);
    const std::string_view name = shown_check_name(check->name);
    findings.push_back(details.empty() ? i18n::t_args("quality.finding_status", {name, shown_check_status(check->status)})
                                       : i18n::t_args("quality.finding_detail", {name, details}));
  }
  return findings;
}

}  // namespace tolvar::agent::quality
