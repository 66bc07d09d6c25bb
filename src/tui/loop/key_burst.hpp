#pragma once

// Whether a key belongs to a burst: keys handled within 30 ms of the one
// before them came in together, as the lines of a paste do from a terminal
// that does not mark pastes, so an Enter among them is a newline rather
// than a submission. A bracketed paste is no such burst (the terminal marked
// where it begins and ends) and it ends the one before it: the key after a
// paste is judged on its own, so an Enter right after a paste sends it.

#include <chrono>
#include <optional>

namespace tolvar::tui {

class KeyBurst {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kWindow{30};

  // A key handled at `now`: whether it came within the window of the key
  // before it, with no paste between them.
  bool key(Instant now);
  // A bracketed paste was handled.
  void paste() noexcept { last_key_.reset(); }

 private:
  std::optional<Instant> last_key_;
};

}  // namespace tolvar::tui
