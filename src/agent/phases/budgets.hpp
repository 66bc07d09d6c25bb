#pragma once

// Time budgets, the retry base and the token limit of phase calls, read from
// TOLVAR_ variables at every call. Unset, malformed or zero values give the
// built-in default; nothing here fails.

#include <cstdint>

#include "agent/state/phase.hpp"

namespace tolvar::agent::phases {

inline constexpr std::uint64_t kDefaultRunBudgetSecs = 3600;
inline constexpr std::uint64_t kDefaultDirectorBudgetSecs = 1800;
inline constexpr std::uint64_t kDefaultPhaseBudgetSecs = 900;
inline constexpr std::uint64_t kDefaultDocsBudgetSecs = 480;
inline constexpr std::uint64_t kDefaultAdvisoryTimeoutSecs = 120;
inline constexpr std::uint64_t kDefaultRetryBaseMs = 2000;

std::uint64_t run_budget_secs();
// The director's run budget: TOLVAR_RUN_BUDGET_SECS trimmed, one leading "+"
// allowed; unset, unreadable or 0 gives 1800. The per-phase pipeline keeps the
// longer default of `run_budget_secs`.
std::uint64_t run_budget();        // TOLVAR_RUN_BUDGET_SECS, trimmed
std::uint64_t phase_budget_secs();      // TOLVAR_PHASE_BUDGET_SECS, trimmed
// TOLVAR_DOCS_BUDGET_SECS, else a positive TOLVAR_PHASE_BUDGET_SECS, else 480.
std::uint64_t docs_budget_secs();
std::uint64_t advisory_timeout_secs();  // TOLVAR_ADVISORY_TIMEOUT_SECS, trimmed
std::uint64_t retry_base_ms();          // TOLVAR_RETRY_BASE_MS, not trimmed
// TOLVAR_MAX_TOKENS (untrimmed, 32-bit) for every phase; else 8192 for backend, 4096 otherwise.
std::uint32_t max_tokens_override(state::Phase phase);
// TOLVAR_STRICT_COVERAGE is exactly "1".
bool strict_coverage_enabled();

}  // namespace tolvar::agent::phases
