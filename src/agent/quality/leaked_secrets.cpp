/*
 * Gathers hard-coded secrets from a recorded scan and words them as one clause. Our own scan
 * contributes file names read back from its findings file, other scanners in the secrets category
 * contribute a count, and rows without findings contribute nothing.
 */
#include "agent/quality/leaked_secrets.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "agent/quality/sast_baseline.hpp"
#include "core/json/codec.hpp"
#include "core/regular_file.hpp"

namespace tolvar::agent::quality {

namespace {

constexpr std::size_t kNamedSecretFiles = 5;

bool holds_findings(const records::ScanResult& result) { return result.status == records::ScanStatus::Findings; }

std::vector<std::string> secret_files_in_findings(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (SastFinding& finding : read_sast_findings(root)) {
    if (finding.clause != kHardcodedSecretClause) continue;
    // The linear search keeps the findings' order, which a set would lose.
    if (std::find(files.begin(), files.end(), finding.file) == files.end()) files.push_back(std::move(finding.file));
  }
  return files;
}

}  // namespace

LeakedSecrets leaked_secrets(const std::filesystem::path& root, const records::SecurityScan& scan) {
  LeakedSecrets secrets;
  for (const records::ScanResult& result : scan.results) {
    if (!holds_findings(result)) continue;
    // Our own row covers more than secrets, so its total isn't quoted; when its findings all fall
    // under other clauses, nothing is added.
    if (result.tool == "tolvar-sast") {
      if (secrets.files.empty()) secrets.files = secret_files_in_findings(root);
    } else if (result.category == "secrets") {
      secrets.scanners.push_back(fmt::format("{}: {} finding(s)", result.tool, result.findings));
    }
  }
  return secrets;
}

std::string describe_leaked_secrets(const LeakedSecrets& secrets) {
  std::vector<std::string> parts;
  if (!secrets.files.empty()) {
    std::string named;
    // Seven files give five names followed by " and 2 more".
    for (std::size_t i = 0; i < secrets.files.size() && i < kNamedSecretFiles; ++i)
      named += fmt::format("{}`{}`", i == 0 ? "" : ", ", secrets.files[i]);
    if (secrets.files.size() > kNamedSecretFiles)
      named += fmt::format(" and {} more", secrets.files.size() - kNamedSecretFiles);
    parts.push_back(fmt::format("hard-coded secret(s) in {}", named));
  }
  for (const std::string& scanner : secrets.scanners) parts.push_back(scanner);
  std::string out;
  // The separator goes only between parts, so no secrets at all gives an empty string.
  for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
  return out;
}

}  // namespace tolvar::agent::quality
