#pragma once

// What a recorded security scan says about hard-coded secrets, whichever
// scanner found them: the files our own baseline pass flagged under the
// secret clause (read back from `.tolvar/audit/sast-findings.json`, which
// the same scan wrote) and the findings of a secrets scanner (gitleaks).
// A secret in the code is never a caveat: the review blocks on it and the
// quality gate fails on it, whatever else passed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/records/security_scan.hpp"

namespace tolvar::agent::quality {

// The clause our secret check reports under.
inline constexpr std::string_view kHardcodedSecretClause = "QK-SEC-003";

struct LeakedSecrets {
  std::vector<std::string> files;        // baseline findings, in list order, each file once
  std::vector<std::string> scanners;     // e.g. "gitleaks: 2 finding(s)"
  bool any() const { return !files.empty() || !scanners.empty(); }
};

// The secrets `scan` recorded for the project at `root`. The baseline
// findings file is consulted only when the scan's own `tolvar-sast` result
// holds findings, so a findings file left by an earlier scan never speaks
// for a clean one. Never fails: an unreadable findings file names no file.
LeakedSecrets leaked_secrets(const std::filesystem::path& root, const records::SecurityScan& scan);

// One clause for people: "hard-coded secret(s) in `a.js`, `b.env`; gitleaks:
// 2 finding(s)", at most five files named and the rest counted.
std::string describe_leaked_secrets(const LeakedSecrets& secrets);

}  // namespace tolvar::agent::quality
