/*
 * Turns a stop request into a write on an event descriptor; a token that can never be stopped gets
 * neither descriptor nor callback.
 */
#include "platform/stop_waker.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/eventfd.h>
#include <unistd.h>

#include "core/error.hpp"

namespace tolvar::platform {

StopWaker::StopWaker(std::stop_token stop) : stop_(std::move(stop)) {
  if (!stop_.stop_possible()) return;
  event_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!event_) throw Error(std::string("cannot create an event descriptor: ") + std::strerror(errno));
  const int fd = event_.get();
  // If the stop was already requested, the callback runs right here, so the descriptor must exist
  // first and is readable at once.
  callback_.emplace(stop_, std::function<void()>([fd] {
                      const std::uint64_t one = 1;
                      [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
                    }));
}

// The callback is unregistered (and waited for) before the descriptor closes.
StopWaker::~StopWaker() { callback_.reset(); }

}  // namespace tolvar::platform
