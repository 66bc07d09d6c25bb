#pragma once

// A descriptor other threads make readable to wake a poll(2)-based loop:
// senders queue their item first and wake second, and the loop drains the
// descriptor before it looks at its queues, so no item is ever left behind
// a sleeping loop.

#include "platform/fd.hpp"

namespace tolvar::platform {

class WakeFd {
 public:
  // Throws `Error` when no event descriptor can be had.
  WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  // Safe from any thread and from a signal handler.
  void wake() const noexcept;
  // Makes the descriptor unreadable again until the next wake.
  void drain() const noexcept;
  int fd() const noexcept { return event_.get(); }

 private:
  UniqueFd event_;
};

}  // namespace tolvar::platform
