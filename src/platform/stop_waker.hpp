#pragma once

// Turns a std::stop_token into a descriptor that becomes readable once a stop
// is requested, so poll(2)-based waits can be cancelled.

#include <functional>
#include <optional>
#include <stop_token>

#include "platform/fd.hpp"

namespace tolvar::platform {

class StopWaker {
 public:
  explicit StopWaker(std::stop_token stop);
  StopWaker(const StopWaker&) = delete;
  StopWaker& operator=(const StopWaker&) = delete;
  ~StopWaker();

  // -1 when the token can never be stopped (nothing to poll).
  int fd() const noexcept { return event_.get(); }
  bool stop_requested() const noexcept { return stop_.stop_requested(); }

 private:
  std::stop_token stop_;
  UniqueFd event_;
  std::optional<std::stop_callback<std::function<void()>>> callback_;
};

}  // namespace tolvar::platform
