/*
 * Counts back-to-back failures of one kind and latches the first kind to reach the threshold.
 */
#include "agent/director/breaker.hpp"

#include <limits>

#include <fmt/format.h>

namespace tolvar::agent::director {

bool ConsecutiveFailureBreaker::record_failure(std::string_view kind) {
  // Kinds A, A, B, A leave the count at 1, while A, A, A returns true on the third.
  if (!last_kind_ || *last_kind_ != kind) {
    last_kind_ = std::string(kind);
    count_ = 1;
    return false;
  }
  if (count_ < std::numeric_limits<std::uint32_t>::max()) ++count_;
  if (count_ >= CONSECUTIVE_FAILURE_THRESHOLD && !tripped_kind_) {
    tripped_kind_ = std::string(kind);
    return true;
  }
  return false;
}

void ConsecutiveFailureBreaker::reset() {
  last_kind_.reset();
  count_ = 0;
}

// Reads the latched kind, so later failures or a reset don't change the text.
std::optional<std::string> ConsecutiveFailureBreaker::trip_message() const {
  if (!tripped_kind_) return std::nullopt;
  return fmt::format("circuit breaker tripped: {} consecutive '{}' failures with no progress",
                     CONSECUTIVE_FAILURE_THRESHOLD, *tripped_kind_);
}

}  // namespace tolvar::agent::director
