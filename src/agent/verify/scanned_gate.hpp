#pragma once

// The quality gate judged on a fresh pre-PR security scan of the tree as it
// stands. The scan's record is one of the gate's inputs; were it left to the
// delivery that runs after the gate, a second judgement of an unchanged tree
// would count a record the first one never saw, and the score would move.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "agent/quality/quality_gate.hpp"
#include "agent/state/run_context.hpp"

namespace tolvar::agent::verify {

// Runs and records the scan (a scan that cannot be recorded leaves the
// record as it was), then `quality::evaluate_quality_gate`.
std::vector<std::filesystem::path> judge_quality_gate(const state::RunContext& run, std::uint8_t scale,
                                                      quality::GateRoad road = quality::GateRoad::Lane);

}  // namespace tolvar::agent::verify
