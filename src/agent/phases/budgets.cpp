/*
 * Reads limits from environment variables at each call and falls back to built-in defaults. The
 * numeric readers share one helper that turns unset, malformed and zero values into nothing, so a
 * zero can never switch a budget off or make it instant.
 */
#include "agent/phases/budgets.hpp"

#include <limits>
#include <optional>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::agent::phases {
namespace {

// A positive number from the variable, or nothing.
std::optional<std::uint64_t> positive(const char* name, bool trimmed) {
  const auto raw = env::get(name);
  if (!raw) return std::nullopt;
  // The view points into raw, which must stay alive until the parse is done.
  const auto value = env::parse_u64(trimmed ? text::trim(*raw) : std::string_view(*raw));
  if (!value || *value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::uint64_t run_budget_secs() { return positive("TOLVAR_RUN_BUDGET_SECS", true).value_or(kDefaultRunBudgetSecs); }

// Shares its variable with run_budget_secs but not its default: unset gives 1800 here and 3600
// there, while a set value changes both.
std::uint64_t run_budget() { return positive("TOLVAR_RUN_BUDGET_SECS", true).value_or(kDefaultDirectorBudgetSecs); }

std::uint64_t phase_budget_secs() {
  return positive("TOLVAR_PHASE_BUDGET_SECS", true).value_or(kDefaultPhaseBudgetSecs);
}

std::uint64_t docs_budget_secs() {
  // The phase budget counts only when the docs one gives nothing: with just the phase variable at
  // 600, the result is 600, not 480.
  if (auto docs = positive("TOLVAR_DOCS_BUDGET_SECS", true)) return *docs;
  if (auto phase = positive("TOLVAR_PHASE_BUDGET_SECS", true)) return *phase;
  return kDefaultDocsBudgetSecs;
}

std::uint64_t advisory_timeout_secs() {
  return positive("TOLVAR_ADVISORY_TIMEOUT_SECS", true).value_or(kDefaultAdvisoryTimeoutSecs);
}

std::uint64_t retry_base_ms() { return positive("TOLVAR_RETRY_BASE_MS", false).value_or(kDefaultRetryBaseMs); }

std::uint32_t max_tokens_override(state::Phase phase) {
  const auto value = positive("TOLVAR_MAX_TOKENS", false);
  // The range check comes before the cast, because 4294967296 would otherwise be cut to 0; such a
  // value falls through to the phase default.
  if (value && *value <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(*value);
  return phase == state::Phase::Backend ? 8192 : 4096;
}

bool strict_coverage_enabled() {
  const auto raw = env::get("TOLVAR_STRICT_COVERAGE");
  return raw && *raw == "1";
}

}  // namespace tolvar::agent::phases
