#pragma once

// Short forms of counts for the gauges and the activity line.

#include <cstdint>
#include <string>

namespace tolvar::tui::render {

// 0-999 as they are, then 1.0K-9.9K with one decimal, 10K-999K whole, then
// 1.0M and up with one decimal; decimals round to the nearest tenth.
std::string compact_count(std::uint64_t count);

}  // namespace tolvar::tui::render
