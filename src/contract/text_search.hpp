#pragma once

// Search helpers shared by the contract scanners.

#include <cstddef>
#include <string_view>

namespace tolvar::contract {

inline constexpr std::size_t npos = std::string_view::npos;

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != npos; }

}  // namespace tolvar::contract
