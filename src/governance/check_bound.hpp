#pragma once

// The time within which the judgement of one tool call must finish. A check
// that could run on (a pathological command line, a huge text) reads the
// clock at its loops through `honour_check_bound`, which throws once the
// bound open on this thread has passed; the bound stays passed, so a check
// that swallows the throw meets it again at its next loop, and the verdict
// looks at `passed` rather than at what the check returned. No thread and no
// timer: nothing is left running once the answer is given.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/deadline.hpp"

namespace tolvar::governance {

// Long enough for a write of tens of megabytes on a loaded machine, well
// short of the minute after which a base gives up on its hook and goes on
// without its answer.
inline constexpr std::chrono::seconds kCheckBound{10};

class CheckDidNotFinish : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {
struct BoundState {
  std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
  std::uint32_t calls = 0;
  bool passed = false;
};
constinit inline thread_local BoundState t_bound;
[[noreturn]] void throw_bound_passed();
bool clock_passed_bound();
}  // namespace detail

// The bound for the checks on this thread while it lives; an enclosing
// bound that ends sooner stays the one in force.
class CheckBound {
 public:
  explicit CheckBound(platform::Deadline deadline) noexcept;
  ~CheckBound();
  CheckBound(const CheckBound&) = delete;
  CheckBound& operator=(const CheckBound&) = delete;

  // Whether the bound passed while it was open (at a loop that looked).
  bool passed() const noexcept { return detail::t_bound.passed; }

 private:
  detail::BoundState outer_;
};

// Throws `CheckDidNotFinish` once the bound in force has passed. The clock
// is read every few thousand calls, so a loop may call it per step.
inline void honour_check_bound() {
  detail::BoundState& bound = detail::t_bound;
  if (bound.passed) detail::throw_bound_passed();
  if ((++bound.calls & 0xFFFu) != 0) return;
  if (detail::clock_passed_bound()) detail::throw_bound_passed();
}

// The reason a check that ran past its bound gives.
std::string unfinished_reason(std::chrono::seconds bound);

}  // namespace tolvar::governance
