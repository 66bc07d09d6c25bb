#pragma once

// The outside scanners of the security scan, each used only when installed:
// gitleaks for leaked secrets, npm audit, cargo audit and pip-audit for
// vulnerable dependencies. Each runs in the project root as its own process
// group under the scan's time-out; a scanner that is missing, cannot start,
// runs too long or answers in a form we cannot read becomes its result's
// status, never an error of the scan.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/verify/security_scan.hpp"
#include "core/json/reader.hpp"
#include "core/records/evidence.hpp"

namespace tolvar::agent::verify {

// What a finished scanner left: each stream whole (up to 64 MiB), as UTF-8
// with invalid bytes replaced.
struct ScannerOutput {
  std::string stdout_text;
  int exit_code = 0;
  std::string stderr_text;
};

// The executable for `name` on the scan's search path, if installed.
std::optional<std::string> find_scanner(std::string_view name, const ScanLimits& limits);
bool scanner_available(std::string_view name, const ScanLimits& limits);

// Runs `program` (looked up on the search path) with `args` in `root`, input
// from /dev/null. Nothing when it is not found, cannot start, or is still
// running at the time-out (its whole process group is killed first).
std::optional<ScannerOutput> run_scanner(std::string_view program, const std::vector<std::string>& args,
                                         const std::filesystem::path& root, const ScanLimits& limits);

records::ScanResult skipped_scan_result(std::string_view tool, std::string_view category, std::string_view detail);

struct SeverityCounts {
  std::uint64_t high = 0;
  std::uint64_t critical = 0;
};
// `metadata.vulnerabilities.high` and `.critical` of npm audit's JSON; a
// count that is missing or not a non-negative integer is 0.
SeverityCounts npm_severity_counts(const json::Value& audit);

// Reading a finished scanner's answer.
// gitleaks after a non-zero exit: the count of its "leaks found: N" summary
// (terminal colours ignored, any letter case), else the "Finding:" lines, at least 1.
std::uint32_t gitleaks_leak_count(const ScannerOutput& output);
// A total of 0 is clean only when npm counted no dependencies or its request
// log (`stderr_text`, at `--loglevel http`) shows the advisories fetched;
// else nothing was checked.
records::ScanResult read_npm_audit(std::string_view stdout_text, std::string_view stderr_text = {});
records::ScanResult read_cargo_audit(const ScannerOutput& output);
records::ScanResult read_pip_audit(std::string_view stdout_text);

// The scanners themselves. gitleaks is tried on every scan; each dependency
// scanner only when its manifest or lock file is in the root (none otherwise).
records::ScanResult run_gitleaks(const std::filesystem::path& root, const ScanLimits& limits);
// npm audit once per lock within a build (agent/verify/npm_audit_once.hpp).
std::optional<records::ScanResult> run_npm_audit(const std::filesystem::path& root, const ScanLimits& limits);
// Starts the audit of the lock in `root` in the background, for a later scan
// to take; whether one started (none without a lock, npm or a live scope).
bool start_npm_audit(const std::filesystem::path& root, const ScanLimits& limits);
std::optional<records::ScanResult> run_cargo_audit(const std::filesystem::path& root, const ScanLimits& limits);
std::optional<records::ScanResult> run_pip_audit(const std::filesystem::path& root, const ScanLimits& limits);

// gitleaks, then npm audit, cargo audit and pip-audit where they apply.
std::vector<records::ScanResult> run_outside_scanners(const std::filesystem::path& root, const ScanLimits& limits);

}  // namespace tolvar::agent::verify
