#include "agent/verify/scanned_gate.hpp"

#include <exception>

#include "agent/verify/security_scan.hpp"
#include "core/records/security_scan.hpp"

namespace tolvar::agent::verify {

std::vector<std::filesystem::path> judge_quality_gate(const state::RunContext& run, std::uint8_t scale,
                                                      quality::GateRoad road) {
  try {
    (void)records::write_security_scan(run.project_root, run_security_scan(run.project_root));
  } catch (const std::exception&) {
    // The gate judges without a fresh scan; the scan's own row says what it read.
  }
  return quality::evaluate_quality_gate(run, scale, road);
}

}  // namespace tolvar::agent::verify
