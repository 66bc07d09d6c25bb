/*
 * Feeds runs of failure kinds to ConsecutiveFailureBreaker and checks when it trips and what it
 * then says. Three failures of the same kind in a row trip it; another kind or a reset starts the
 * count again, but a trip, once made, stays.
 */
#include "agent/director/breaker.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tolvar::agent::director {
namespace {

// Records each kind in turn; gives the 1-based positions that tripped.
std::vector<int> trips(ConsecutiveFailureBreaker& breaker, const std::vector<std::string_view>& kinds) {
  std::vector<int> out;
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (breaker.record_failure(kinds[i])) out.push_back(static_cast<int>(i) + 1);
  return out;
}

TEST(Breaker, AChangeOfKindRestartsTheCountSoTheSixthRecordTrips) {
  ConsecutiveFailureBreaker breaker;
  // The build count reaches 2, the review failure starts its own count at 1, and the next three
  // build failures count 1, 2, 3, so record 6 trips.
  EXPECT_EQ(trips(breaker, {kBuildVerifyFailure, kBuildVerifyFailure, kReviewVerifyFailure, kBuildVerifyFailure,
                            kBuildVerifyFailure, kBuildVerifyFailure}),
            std::vector<int>{6});
  EXPECT_EQ(breaker.trip_message(), "circuit breaker tripped: 3 consecutive 'build-verify' failures with no progress");
}

TEST(Breaker, ADoneStepBetweenFailuresPreventsATrip) {
  ConsecutiveFailureBreaker breaker;
  EXPECT_TRUE(trips(breaker, {kBuildVerifyFailure, kBuildVerifyFailure}).empty());
  breaker.reset();
  // Four build failures in all, but never more than two since the last reset.
  EXPECT_TRUE(trips(breaker, {kBuildVerifyFailure, kBuildVerifyFailure}).empty());
  EXPECT_EQ(breaker.trip_message(), std::nullopt);
}

TEST(Breaker, TripsOnceAndKeepsNamingTheFirstTrippedKind) {
  ConsecutiveFailureBreaker breaker;
  EXPECT_EQ(trips(breaker, {kReviewVerifyFailure, kReviewVerifyFailure, kReviewVerifyFailure, kReviewVerifyFailure}),
            std::vector<int>{3});
  breaker.reset();  // a later done step does not clear the trip
  // Three in a row would trip a new breaker. This one reports nothing more and keeps its first
  // message.
  EXPECT_TRUE(trips(breaker, {kBuildVerifyFailure, kBuildVerifyFailure, kBuildVerifyFailure}).empty());
  EXPECT_EQ(breaker.trip_message(),
            "circuit breaker tripped: 3 consecutive 'review-verify' failures with no progress");
}

}  // namespace
}  // namespace tolvar::agent::director
