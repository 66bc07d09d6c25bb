#pragma once

// The recorded security scan as the quality gate judged it. The gate sets
// some of our own scan's clauses aside for a project (a missing auth guard
// where the architecture declares no authentication on purpose) and keeps
// that decision in its report; every surface that summarises the scan (the
// gate's row, the review report, `verify`, `report --review`) reads the scan
// through here, so none counts a finding the gate set aside, and each says
// what was set aside and why.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/quality/gate_scope.hpp"
#include "core/records/security_scan.hpp"

namespace tolvar::agent::quality {

struct JudgedScan {
  // The results with the set-aside findings taken out of our own scan's
  // row; a row left with none is clean.
  std::vector<records::ScanResult> results;
  // The scan's one-line summary, then what was set aside with its reason,
  // in English as the gate stores its details (`shown_gate_detail` shows it).
  std::string summary;
};

// `results` judged with `set_aside` (clause → catalog key of its reason);
// the findings of each clause are counted in `.tolvar/audit/sast-findings.json`.
JudgedScan judge_scan(const std::filesystem::path& root, std::vector<records::ScanResult> results,
                      const SetAsideClauses& set_aside);

// The clauses the project's last quality gate report set aside; none when
// there is no report, or it set nothing aside.
SetAsideClauses recorded_set_aside(const std::filesystem::path& root, std::string_view slug);

}  // namespace tolvar::agent::quality
