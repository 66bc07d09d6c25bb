#include "platform/cores.hpp"

#include <sched.h>

#include <thread>

namespace tolvar::platform {

std::size_t usable_cores() {
  // std::thread::hardware_concurrency counts the machine's online cores: on
  // two cores of a sixteen-core machine a pool of sixteen threads only
  // contends for them.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

}  // namespace tolvar::platform
