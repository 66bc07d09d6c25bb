#pragma once

// The pre-delivery security scan: our own baseline static analysis of the
// workspace's source and configuration files, then the outside scanners that
// are installed (gitleaks, npm audit, cargo audit, pip-audit). It never fails
// as a whole: every scanner's fate is its own result.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/records/security_scan.hpp"

namespace tolvar::agent::verify {

struct ScanLimits {
  // An outside scanner still running after this is killed with its group.
  std::chrono::milliseconds scanner_timeout{120000};
  // The search path (PATH form) in which scanners are looked for and with
  // which they run; our own PATH when absent.
  std::optional<std::string> search_path;
};

// Runs the baseline pass (writing `.tolvar/audit/sast-findings.json`) and the
// outside scanners in `root`, and returns the record; the caller stores it.
records::SecurityScan run_security_scan(const std::filesystem::path& root, const ScanLimits& limits = {});

}  // namespace tolvar::agent::verify
