#pragma once

#include <cstddef>

namespace tolvar::platform {

// The cores this process may run on: its CPU affinity (a `taskset` or a
// container's cpuset), not every core the machine has; at least one.
std::size_t usable_cores();

}  // namespace tolvar::platform
