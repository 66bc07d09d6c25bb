#pragma once

#include <cstddef>
#include <string>

namespace tolvar::ids {

// `count` bytes from the operating system's random source.
std::string random_bytes(std::size_t count);

// `count` random bytes written as 2*count lower-case hex digits.
std::string random_hex(std::size_t count);

// A random identifier in the 8-4-4-4-12 lower-case hex form (a version-4 UUID).
std::string new_id();

}  // namespace tolvar::ids
