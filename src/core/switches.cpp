#include "core/switches.hpp"

#include "core/env.hpp"

namespace tolvar::switches {

namespace {

// A duration far beyond any run, small enough that adding it to a clock never
// overflows: a larger setting means "practically never", never a wrap-around.
constexpr std::uint64_t kLongestWait = 100ULL * 365 * 24 * 3600;

std::uint64_t within_reach(std::uint64_t secs) { return secs < kLongestWait ? secs : kLongestWait; }

std::chrono::seconds as_duration(std::uint64_t secs) {
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(within_reach(secs)));
}

}  // namespace

std::pair<std::chrono::seconds, std::chrono::seconds> idle_timeouts() {
  return {as_duration(env::seconds_raw("TOLVAR_IDLE_TIMEOUT_SECS", 1200)),
          as_duration(env::seconds_raw("TOLVAR_TOOL_IDLE_TIMEOUT_SECS", 300))};
}

std::uint64_t run_budget() { return within_reach(env::seconds_raw("TOLVAR_RUN_BUDGET_SECS", 1800)); }

std::uint64_t review_turn_timeout() {
  return within_reach(env::seconds_trimmed("TOLVAR_REVIEW_TURN_TIMEOUT_SECS", 120));
}

std::uint64_t fork_establish_timeout() {
  return within_reach(env::seconds_trimmed("TOLVAR_FORK_ESTABLISH_TIMEOUT_SECS", 30));
}

bool legacy_pipeline_enabled() { return env::on_word_exact("TOLVAR_LEGACY_PIPELINE"); }

bool continuous_enabled() {
  if (env::off_word_exact("TOLVAR_CONTINUOUS")) return false;
  return !env::on_word_exact("TOLVAR_LEGACY_RUN");
}

bool seat_build_disabled() { return env::yes_word_trimmed("TOLVAR_NO_SEAT_BUILD"); }

}  // namespace tolvar::switches
