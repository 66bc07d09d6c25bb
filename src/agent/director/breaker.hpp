#pragma once

// Ends a plan schedule early when the base keeps failing steps of the same
// kind, instead of grinding on to the step cap and reporting a false success.
// One breaker lives for one schedule; it is never persisted, so a resumed run
// starts with a fresh one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::agent::director {

inline constexpr std::uint32_t CONSECUTIVE_FAILURE_THRESHOLD = 3;

// The failure kinds the scheduler records.
inline constexpr std::string_view kBuildVerifyFailure = "build-verify";
inline constexpr std::string_view kReviewVerifyFailure = "review-verify";

class ConsecutiveFailureBreaker {
 public:
  // Counts one failure of `kind`; a change of kind restarts the count. True
  // exactly when this failure trips the breaker, which happens at most once.
  bool record_failure(std::string_view kind);

  // A step that ended done: the run of failures is broken. A trip stays.
  void reset();

  // "circuit breaker tripped: 3 consecutive '<kind>' failures with no
  // progress" once tripped, naming the kind that tripped it; none before.
  std::optional<std::string> trip_message() const;

 private:
  std::optional<std::string> last_kind_;
  std::uint32_t count_ = 0;  // saturates instead of wrapping
  std::optional<std::string> tripped_kind_;
};

}  // namespace tolvar::agent::director
