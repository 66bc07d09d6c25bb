#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::timefmt {

using Clock = std::chrono::system_clock;

// "%Y-%m-%dT%H:%M:%SZ" in UTC, the form times take inside records.
std::string utc_timestamp(Clock::time_point when);
std::string utc_now();

// Whole seconds since 1970-01-01 UTC (0 for a clock set before it).
std::uint64_t unix_seconds_now();

// "%Y%m%dT%H%M%S" plus a fraction of 3, 6 or 9 digits after a dot (the
// fewest that hold the value exactly), left out when zero: file names from a time.
std::string file_stamp(Clock::time_point when);

// Reads "%Y-%m-%dT%H:%M:%SZ" back; nothing for any other text.
std::optional<Clock::time_point> parse_utc_timestamp(std::string_view text);

}  // namespace tolvar::timefmt
