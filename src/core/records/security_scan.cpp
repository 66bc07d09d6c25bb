/*
 * Stores a scan record under the project root, loads it again and condenses its results into one
 * line of text. Writing and reading share one path function, so they cannot drift apart. Writing
 * reports failure by throwing, whereas reading back turns an absent or malformed record into an
 * empty optional.
 */
#include "core/records/security_scan.hpp"
#include "core/atomic_write.hpp"

#include <cstdint>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::records {
namespace fs = std::filesystem;

fs::path security_scan_path(const fs::path& root) { return root / ".tolvar" / "audit" / "security-scan.json"; }

fs::path write_security_scan(const fs::path& root, const SecurityScan& scan) {
  const fs::path path = security_scan_path(root);
  std::error_code ec;
  // A directory that already exists is not an error here, so repeated scans pass through.
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw Error(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
  // The whole text is built before the file is touched, so a failure while serialising leaves an
  // earlier record in place.
  const std::string text = json::write_pretty(scan);
  write_atomic(path, text);
  return path;
}

SecurityScan parse_security_scan(std::string_view text) { return json::read_document<SecurityScan>(text); }

std::optional<SecurityScan> read_security_scan(const fs::path& root) {
  const auto read = files::read_regular_file(security_scan_path(root), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || text::trim(read.bytes).empty()) return std::nullopt;
  try {
    return parse_security_scan(read.bytes);
  } catch (const json::JsonError&) {
    // Only JSON errors become an empty result; any other exception still reaches the caller.
    return std::nullopt;
  }
}

std::string security_scan_summary(const std::vector<ScanResult>& results) {
  std::uint64_t ran = 0;
  std::uint64_t skipped = 0;
  std::uint64_t total = 0;
  // A scanner that was missing or could not finish (an audit the registry
  // refused, offline) checked nothing: it is named, never folded into a count.
  std::string not_checked;
  for (const ScanResult& result : results) {
    // Results a (Clean, 0), b (Findings, 3) and c (Skipped, 0) give ran 2, skipped 1 and total 3,
    // hence "3 finding(s) across 2 scanner(s) (1 skipped); not checked: c".
    if (result.status == ScanStatus::Clean || result.status == ScanStatus::Findings) ++ran;
    if (result.status == ScanStatus::Skipped) ++skipped;
    if (result.status == ScanStatus::Skipped || result.status == ScanStatus::Error)
      not_checked += (not_checked.empty() ? "" : ", ") + result.tool;
    total += result.findings;
  }
  // An empty result list ends here too, so the "no findings" wording below needs at least one
  // scanner that ran.
  if (ran == 0) return "security scan: no scanners available (all skipped)";
  if (total == 0) {
    if (!not_checked.empty())
      return fmt::format("security scan: {} scanner(s) ran, no findings ({} skipped); not checked: {}", ran, skipped,
                         not_checked);
    return fmt::format("security scan: {} scanner(s) ran, no findings ({} skipped)", ran, skipped);
  }
  if (!not_checked.empty())
    return fmt::format("security scan: {} finding(s) across {} scanner(s) ({} skipped); not checked: {}", total, ran,
                       skipped, not_checked);
  return fmt::format("security scan: {} finding(s) across {} scanner(s) ({} skipped)", total, ran, skipped);
}

}  // namespace tolvar::records
