/*
 * Takes the findings the gate sets aside out of our own scan's row, then builds the summary from
 * the reduced rows. judge_scan works on its own copy of the results, and recorded_set_aside
 * recovers from the last stored report the clauses to pass to it.
 */
#include "agent/quality/judged_scan.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "agent/quality/gate_details.hpp"
#include "agent/quality/quality_gate.hpp"
#include "agent/quality/sast_baseline.hpp"
#include "core/regular_file.hpp"
#include "core/slug.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

JudgedScan judge_scan(const fs::path& root, std::vector<records::ScanResult> results, const SetAsideClauses& set_aside) {
  std::vector<std::string> taken;
  const auto own = std::find_if(results.begin(), results.end(), [](const records::ScanResult& r) {
    return r.tool == "tolvar-sast" && r.status == records::ScanStatus::Findings;
  });
  // With nothing to set aside, or no own row holding findings, the findings file isn't read.
  if (!set_aside.empty() && own != results.end()) {
    const std::vector<SastFinding> findings = read_sast_findings(root);
    for (const auto& [clause, key] : set_aside) {
      const auto count = static_cast<std::uint32_t>(std::count_if(
          findings.begin(), findings.end(), [&](const SastFinding& f) { return f.clause == clause; }));
      if (count == 0) continue;
      // The row's count and the findings file are separate records, so the unsigned subtraction is
      // capped: 3 listed against a count of 2 leaves 0 and doesn't wrap.
      own->findings -= std::min(count, own->findings);
      taken.push_back(gate_detail(key, {std::to_string(count), clause}));
    }
    if (own->findings == 0) own->status = records::ScanStatus::Clean;
  }
  std::string summary = records::security_scan_summary(results);
  // Each note wraps the summary so far, so several follow one another in clause order.
  for (const std::string& note : taken) summary = gate_detail("gate_detail.scan_set_aside", {summary, note});
  return JudgedScan{std::move(results), std::move(summary)};
}

SetAsideClauses recorded_set_aside(const fs::path& root, std::string_view slug) {
  const auto text = files::read_regular_text(quality_gate_json_path(root, sanitize_slug(slug)));
  if (!text) return {};
  const std::optional<QualityReport> report = parse_quality_report(*text);
  if (!report) return {};
  // Only a reason the gate itself gives is taken from the file.
  const SetAsideClauses known = known_set_aside_clauses();
  SetAsideClauses set_aside;
  // Clause and key must both match; a known clause stored with another key is dropped.
  for (const auto& [clause, key] : report->set_aside_clauses)
    if (const auto it = known.find(clause); it != known.end() && it->second == key) set_aside.emplace(clause, key);
  return set_aside;
}

}  // namespace tolvar::agent::quality
