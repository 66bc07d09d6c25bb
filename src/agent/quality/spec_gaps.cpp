/*
 * Gathers what a run still lacks as plain text lines. collect_spec_gaps() resolves the slug once,
 * so coverage, endpoint status and contract drift look at the same documents, and adds the
 * governance lines as a second, separate text. Those come from workspace_governance_findings(),
 * which reads each real source file again and scans its content under the project's policy. The
 * other governance functions only select or unwrap lines of its result, keeping their order.
 */
#include "agent/quality/spec_gaps.hpp"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "agent/quality/coverage.hpp"
#include "agent/quality/planned_endpoints.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/derived_contracts.hpp"
#include "agent/state/run_rules.hpp"
#include "contract/frontend_calls.hpp"
#include "contract/infer.hpp"
#include "contract/model.hpp"
#include "contract/source_walk.hpp"
#include "contract/validate.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/rules.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxGovernanceLines = 25;
constexpr std::string_view kLineSeparator = "\n- ";

// The separator goes only between lines, so the first has no "- " before it and an empty list
// gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += kLineSeparator;
    out += lines[i];
  }
  return out;
}

// The frontend calls that disagree with the contract of the architecture
// table and the requirement; the frontend is not read when the contract is empty.
std::vector<std::string> contract_drift(const state::RunContext& run, std::string_view slug) {
  // The slug picks the architecture document to read and also names the API the table's endpoints
  // are listed under.
  const std::string architecture = state::read_output_doc(run.project_root, slug, "architecture");
  const auto table = contract::extract_endpoints_from_table(architecture, fmt::format("{} API", slug));
  const auto endpoints =
      contract::build_contract_model(table, contract::infer_endpoints_from_requirement(run.requirement)).endpoints;
  if (endpoints.empty()) return {};
  const auto calls = contract::extract_frontend_calls(run.project_root);
  std::vector<std::string> lines;
  for (const auto& issue : contract::validate_frontend_vs_contract(calls, endpoints))
    lines.push_back("contract drift: " + issue.detail);
  return lines;
}

}  // namespace

std::vector<GovernanceFinding> workspace_governance_findings(const state::RunContext& run) {
  const fs::path& root = run.project_root;
  const governance::GovernancePolicy& policy = state::run_rules(run).policy();
  // Decided once for the whole run, since it depends on the requirement and the workspace, not on
  // the file being scanned.
  const bool static_frontend = !needs_backend(run.requirement, root, resolve_slug(run));
  std::vector<GovernanceFinding> findings;
  for (const fs::path& file : real_source_files(root)) {
    // Checked before the read, so no further file is opened once the list is full.
    if (findings.size() >= kMaxGovernanceLines) break;
    auto read = files::read_regular_file(file, files::LinkPolicy::Refuse, files::kScanFileLimit);
    // The walk saw this file a moment ago, but it may have changed or gone since; it is then left
    // out and the scan goes on.
    if (read.outcome != files::ReadOutcome::Read) continue;
    const std::string shown = contract::relative_source_path(file, root);
    bool blocking_seen = false;
    bool advisory_seen = false;
    for (const auto& decision : governance::scan_content_findings_with_policy(shown, read.bytes, policy, static_frontend)) {
      const bool blocks = governance::clause_blocks(decision.clause);
      // A reference to the flag of this finding's kind, so setting `seen` below marks that kind as
      // reported for this file.
      bool& seen = blocks ? blocking_seen : advisory_seen;
      if (seen) continue;
      seen = true;
      const std::string_view message = decision.message;
      // Without a '.', find() gives npos and substr() keeps the whole message.
      const std::string_view first = text::trim(message.substr(0, message.find('.')));
      // Most rule messages name their clause in their first sentence already.
      const std::string clause = "(" + decision.clause + ")";
      findings.push_back(GovernanceFinding{
          first.ends_with(clause) ? fmt::format("{}: {}", shown, first) : fmt::format("{}: {} {}", shown, first, clause),
          blocks});
      // The limit is tested here too because one file can add two lines: with 24 already held, its
      // first finding makes 25 and a second is not added. Once both kinds are seen, the file's
      // remaining findings could add nothing.
      if (findings.size() >= kMaxGovernanceLines || (blocking_seen && advisory_seen)) break;
    }
  }
  return findings;
}

std::vector<std::string> scan_workspace_governance(const state::RunContext& run) {
  std::vector<std::string> lines;
  for (GovernanceFinding& finding : workspace_governance_findings(run)) lines.push_back(std::move(finding.line));
  return lines;
}

// Splits on the same flag as advisory_governance_lines(), so each finding lands in exactly one of
// the two lists. The lines are copied, which lets a caller pass one list to both.
std::vector<std::string> blocking_governance_lines(const std::vector<GovernanceFinding>& findings) {
  std::vector<std::string> lines;
  for (const GovernanceFinding& finding : findings)
    if (finding.blocks) lines.push_back(finding.line);
  return lines;
}

std::vector<std::string> advisory_governance_lines(const std::vector<GovernanceFinding>& findings) {
  std::vector<std::string> lines;
  for (const GovernanceFinding& finding : findings)
    if (!finding.blocks) lines.push_back(finding.line);
  return lines;
}

SpecGaps collect_spec_gaps(const state::RunContext& run) {
  const std::string slug = resolve_slug(run);
  std::vector<std::string> gaps;
  // Coverage gaps come first, then acceptance gaps, then drift; the drift lines already carry
  // their prefix.
  for (const auto& id : requirement_coverage(run.project_root, slug)) gaps.push_back("coverage gap: " + id);
  for (const auto& line : planned_endpoint_status(run.project_root, slug)) gaps.push_back("acceptance gap: " + line);
  for (auto& line : contract_drift(run, slug)) gaps.push_back(std::move(line));
  return SpecGaps{join_lines(gaps), join_lines(scan_workspace_governance(run))};
}

}  // namespace tolvar::agent::quality
