#include "agent/quality/quality_gate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "agent/quality/phase_audit.hpp"
#include "agent/quality/slug.hpp"
#include "agent/state/config.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace {

bool counted(const QualityCheck& check) { return check.status != "n/a"; }

// The check name as `skip_checks` may spell it: ASCII lower case, blanks as "_".
std::string underscored_name(std::string_view name) {
  std::string out = text::to_lower_ascii(name);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

// The checks of this build, in report order. None has landed yet.
std::vector<QualityCheck> run_checks(const state::RunContext& /*run*/, std::uint8_t /*scale*/) { return {}; }

void skip_blanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) ++pos;
}

// Where the value of `"key"` begins (after the colon and blanks), for every
// occurrence of the quoted key followed by a colon; npos when there is none.
std::size_t value_after_key(std::string_view text, std::string_view quoted_key) {
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(quoted_key, from);
    if (at == std::string_view::npos) return at;
    std::size_t pos = at + quoted_key.size();
    skip_blanks(text, pos);
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      skip_blanks(text, pos);
      return pos;
    }
    from = at + 1;
  }
}

}  // namespace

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

QualityReport build_quality_report(std::vector<QualityCheck> checks, std::uint32_t threshold, std::string_view slug) {
  QualityReport report;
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
  report.total_score = count == 0 ? 0 : static_cast<std::uint32_t>(sum / count);
  report.weighted_score = (count == 0 || !(weights > 0.0F)) ? 0.0F : weighted_sum / weights;

  for (const auto& check : checks)
    if (check.status == "failed" && check.category == "artifact") report.critical_failures.push_back(check.name);
  for (const auto& check : checks)
    if (check.name == "Build & test results" && check.status == "failed") report.critical_failures.push_back(check.name);
  for (const auto& check : checks)
    if (check.status != "passed" && counted(check))
      report.recommendations.push_back(fmt::format("Address `{}`: {}", check.name, check.details));

  // A gate that counted no check has judged nothing: it does not pass.
  report.passed = count > 0 && report.total_score >= threshold && report.critical_failures.empty();
  report.summary.executive_summary =
      report.passed ? fmt::format("Quality gate PASSED with score {}/100.", report.total_score)
                    : fmt::format("Quality gate FAILED with score {}/100; {} critical issue(s).", report.total_score,
                                  report.critical_failures.size());
  report.summary.summary_context = {{"slug", std::string(slug)}, {"spec_version", std::string(state::kSpecVersion)}};
  report.scenario = std::string(kQualityScenario);
  report.checks = std::move(checks);
  return report;
}

std::string render_quality_report_markdown(const QualityReport& report) {
  std::string out = fmt::format("# Quality gate — {}\n\n", report.passed ? "PASSED" : "FAILED");
  out += fmt::format("Total score: **{} / 100** (weighted {:.1f})\n\n", report.total_score, report.weighted_score);
  out += report.summary.executive_summary + "\n\n";
  if (!report.critical_failures.empty()) {
    out += "## Critical failures\n\n";
    for (const auto& name : report.critical_failures) out += "- " + name + "\n";
    out += "\n";
  }
  out += "## Checks\n\n| Check | Category | Status | Score | Details |\n|---|---|---|---|---|\n";
  for (const auto& check : report.checks)
    out += fmt::format("| {} | {} | {} | {} | {} |\n", check.name, check.category, check.status, check.score,
                       check.details);
  if (!report.recommendations.empty()) {
    out += "\n## Recommendations\n\n";
    for (const auto& line : report.recommendations) out += "- " + line + "\n";
  }
  return out;
}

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

std::vector<std::filesystem::path> evaluate_quality_gate(const state::RunContext& run, std::uint8_t scale) {
  const std::string slug = resolve_slug(run);
  const auto output_dir = run.project_root / "output";
  std::error_code ec;
  std::filesystem::create_directories(output_dir, ec);
  if (ec) throw Error(fmt::format("cannot create {}: {}", output_dir.string(), ec.message()));

  const auto config = state::load_project_config(run.project_root);
  auto checks = drop_skipped_checks(run_checks(run, scale), config.quality.skip_checks);
  const QualityReport report = build_quality_report(std::move(checks), config.quality.threshold, slug);

  const auto json_path = quality_gate_json_path(run.project_root, slug);
  const auto md_path = quality_gate_markdown_path(run.project_root, slug);
  try {
    write_atomic(json_path, json::write_pretty(report));
    write_atomic(md_path, render_quality_report_markdown(report));
  } catch (const Error& error) {
    throw error.context("cannot write the quality gate report");
  }
  record_phase_audit(run.project_root, "tolvar/agent.quality", json_path, "QK-EVID-003", "quality report written");
  return {json_path, md_path};
}

GateScan scan_quality_gate_json(std::string_view text) {
  GateScan scan;
  if (auto pos = value_after_key(text, "\"total_score\""); pos != std::string_view::npos) {
    std::size_t end = pos;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > pos) scan.score = std::string(text.substr(pos, end - pos));
  }
  if (auto pos = value_after_key(text, "\"passed\""); pos != std::string_view::npos)
    scan.passed = text.substr(pos).starts_with("true");
  return scan;
}

std::vector<std::string> top_quality_findings(std::string_view text) {
  constexpr std::size_t kMax = 5;
  const auto report = parse_quality_report(text);
  if (!report) return {};
  std::vector<std::string> findings;
  auto add = [&](std::string line) {
    if (findings.size() >= kMax) return;
    if (std::find(findings.begin(), findings.end(), line) != findings.end()) return;
    findings.push_back(std::move(line));
  };
  for (const auto& name : report->critical_failures) add(name);
  std::vector<const QualityCheck*> open;
  for (const auto& check : report->checks)
    if (check.status != "passed") open.push_back(&check);
  std::stable_sort(open.begin(), open.end(), [](const QualityCheck* a, const QualityCheck* b) { return a->score < b->score; });
  for (const QualityCheck* check : open) {
    const auto details = text::trim(check->details);
    add(details.empty() ? fmt::format("{} ({})", check->name, check->status)
                        : fmt::format("{}: {}", check->name, check->details));
  }
  return findings;
}

}  // namespace tolvar::agent::quality
