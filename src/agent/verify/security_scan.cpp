#include "agent/verify/security_scan.hpp"

#include <utility>

#include "agent/quality/sast_baseline.hpp"
#include "agent/verify/outside_scanners.hpp"
#include "core/time.hpp"

namespace tolvar::agent::verify {

records::SecurityScan run_security_scan(const std::filesystem::path& root, const ScanLimits& limits) {
  records::SecurityScan scan;
  const quality::BaselineScan baseline = quality::run_baseline_scan(root);
  // Written before any outside scanner runs, so it is there even if one hangs until its time-out.
  quality::write_sast_findings(root, baseline.findings);
  scan.results.push_back(quality::baseline_scan_result(baseline));
  for (records::ScanResult& result : run_outside_scanners(root, limits)) scan.results.push_back(std::move(result));
  scan.timestamp = timefmt::utc_now();
  return scan;
}

}  // namespace tolvar::agent::verify
