#include "governance/check_bound.hpp"

#include <string>

namespace tolvar::governance {

namespace detail {

void throw_bound_passed() {
  t_bound.passed = true;
  throw CheckDidNotFinish("check did not finish within its time bound");
}

bool clock_passed_bound() {
  BoundState& bound = t_bound;
  if (bound.until == std::chrono::steady_clock::time_point::max()) return false;
  return std::chrono::steady_clock::now() >= bound.until;
}

}  // namespace detail

CheckBound::CheckBound(platform::Deadline deadline) noexcept : outer_(detail::t_bound) {
  detail::BoundState& bound = detail::t_bound;
  if (deadline.time_point() < bound.until) bound.until = deadline.time_point();
  bound.passed = outer_.passed;
  // The first loop that looks reads the clock: a bound already passed is
  // seen at once, not after thousands of steps.
  bound.calls = 0xFFFu;
}

CheckBound::~CheckBound() {
  // A passed inner bound leaves the outer one passed only if it was the same time.
  const bool passed = detail::t_bound.passed && detail::t_bound.until >= outer_.until;
  detail::t_bound = outer_;
  if (passed) detail::t_bound.passed = true;
}

std::string unfinished_reason(std::chrono::seconds bound) {
  return "check did not finish within " + std::to_string(bound.count()) + " s";
}

}  // namespace tolvar::governance
