#pragma once

// Process-wide run-time knobs read from TOLVAR_ environment variables. Each
// call reads the environment afresh, so a change between two runs of one
// process takes effect at the next call. Time-outs are capped at a hundred
// years, so any value can be turned into a clock duration without overflow.

#include <chrono>
#include <cstdint>
#include <utility>

namespace tolvar::switches {

// (silence allowed while no tool runs, silence allowed while a tool runs):
// TOLVAR_IDLE_TIMEOUT_SECS (1200) and TOLVAR_TOOL_IDLE_TIMEOUT_SECS (300).
std::pair<std::chrono::seconds, std::chrono::seconds> idle_timeouts();

// Wall-clock budget of a director or team run: TOLVAR_RUN_BUDGET_SECS (1800).
std::uint64_t run_budget();

// One review (consult) turn: TOLVAR_REVIEW_TURN_TIMEOUT_SECS, trimmed (120).
std::uint64_t review_turn_timeout();

// Opening a read-only fork: TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS, trimmed (30).
std::uint64_t fork_establish_timeout();

// TOLVAR_LEGACY_PIPELINE is exactly "1", "true" or "on".
bool legacy_pipeline_enabled();

// On unless TOLVAR_CONTINUOUS is exactly "0"/"false"/"off" or
// TOLVAR_LEGACY_RUN is exactly "1"/"true"/"on".
bool continuous_enabled();

// TOLVAR_NO_SEAT_BUILD, trimmed and lower-cased, is "1", "true" or "yes".
bool seat_build_disabled();

}  // namespace tolvar::switches
