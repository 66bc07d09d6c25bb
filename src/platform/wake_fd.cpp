/*
 * Keeps pending wakes in the counter of a non-blocking eventfd: a wake adds one and a drain takes
 * the whole sum, so one drain clears three wakes.
 */
#include "platform/wake_fd.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/eventfd.h>
#include <unistd.h>

#include "core/error.hpp"

namespace tolvar::platform {

WakeFd::WakeFd() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!event_) throw Error(std::string("cannot create an event descriptor: ") + std::strerror(errno));
}

void WakeFd::wake() const noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(event_.get(), &one, sizeof one);
}

void WakeFd::drain() const noexcept {
  std::uint64_t count = 0;
  // With nothing pending this fails at once instead of blocking the loop.
  [[maybe_unused]] const auto n = ::read(event_.get(), &count, sizeof count);
}

}  // namespace tolvar::platform
