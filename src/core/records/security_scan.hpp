#pragma once

// The record of one security scan, `.tolvar/audit/security-scan.json`: its
// writer, its strict reader and the one-line summary that reports show. The
// scan builds it; the delivery writer, `report` and `pr` store it; the
// quality gate, the review report and `verify` read it back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/codec.hpp"
#include "core/records/evidence.hpp"

namespace tolvar::records {

struct SecurityScan {
  std::string timestamp;  // UTC, "%Y-%m-%dT%H:%M:%SZ", when the scan finished
  std::vector<ScanResult> results;

  static constexpr std::string_view json_name = "SecurityScan";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("timestamp", &SecurityScan::timestamp, kRequired),
                           field("results", &SecurityScan::results, kRequired));
  }
  bool operator==(const SecurityScan&) const = default;
};

std::filesystem::path security_scan_path(const std::filesystem::path& root);

// Creates `.tolvar/audit` and writes the record (pretty, straight over an
// earlier file). Returns the path; throws `Error` when it cannot.
std::filesystem::path write_security_scan(const std::filesystem::path& root, const SecurityScan& scan);

// The record in a text, read strictly; throws `json::JsonError` otherwise.
SecurityScan parse_security_scan(std::string_view text);

// The stored record; none when the file is missing, blank or not a record.
std::optional<SecurityScan> read_security_scan(const std::filesystem::path& root);

// "security scan: …": scanners that ran, findings and skips, in one line;
// scanners that did not run (missing, or could not finish) are named after
// "; not checked: ".
std::string security_scan_summary(const std::vector<ScanResult>& results);

}  // namespace tolvar::records
