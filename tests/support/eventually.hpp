#pragma once

// Waiting in tests for something another thread or process does. A test
// waits for the event it checks, never for a fixed time, and its upper bound
// is generous: a sanitizer build on a busy two-core machine can be many times
// slower than a developer's machine, and a bound that only guards against a
// hang costs nothing when the event comes early.

#include <chrono>
#include <thread>

namespace tolvar::test_support {

// How long a test waits for an event before it calls the event missing.
inline constexpr std::chrono::seconds kEventWait{60};

// Polls `done` until it returns true or `limit` has passed; returns its last
// answer, so a caller can assert on it.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = kEventWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tolvar::test_support
