#pragma once

// Stable 64-bit hashes of bytes: the same value in every process and on
// every machine, so names and keys built from them survive restarts.

#include <cstdint>
#include <string_view>

namespace tolvar::hashes {

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::string_view bytes) noexcept;

// The standard 64-bit FNV-1a hash.
std::uint64_t fnv1a_64(std::string_view bytes) noexcept;

}  // namespace tolvar::hashes
