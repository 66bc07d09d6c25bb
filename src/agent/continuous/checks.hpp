#pragma once

// The checks a continuous run makes after a phase turn succeeded. They do
// not trust what the base said but look at the workspace: the governance
// catch-up after the code phases (for bases without the real-time hook),
// the real build, test and lint with the deterministic quality gate after
// `quality`, and the real-source gate after the lane's last code phase.
// Each reports through notices; the quality gate and the real-source gate
// can stop the run (the stop text is returned), the catch-up never does.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/events/event_sink.hpp"
#include "agent/quality/gate_verdict.hpp"
#include "agent/session/session_run.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::continuous {

// Scans the real source files under the policy; findings go back to the base
// as one rework turn of `phase` (the code phase just done), and the workspace
// is scanned again when it was driven. Skipped for Claude Code, whose writes
// its hook already governed.
void governance_catchup(const session::SessionRun& run, state::Phase phase);

struct QualityPhaseResult {
  std::optional<std::string> stop;              // the stop text when the gate holds the run
  std::optional<quality::GateVerdict> verdict;  // what the gate came to, for the lines that end the run
  bool judged = false;                          // the gate's report was read: the verdict judged the build
};

// Verification (recorded under "quality"), then the quality gate. `strict`
// (a lane with gates that builds code) stops the run on a report that did
// not pass, and on one that cannot be had at all; otherwise the run goes on
// and the verdict (not passed, or a gate that could not be had) is left for
// the end of the run to tell. `requirement_class` is the lane's class code
// (0 to 6).
QualityPhaseResult quality_phase_checks(const session::SessionRun& run, bool strict, std::uint8_t requirement_class);

// Stops the run when the workspace holds no real source file.
std::optional<std::string> real_source_gate(const std::filesystem::path& root, const events::EventSink& sink);

}  // namespace tolvar::agent::continuous
