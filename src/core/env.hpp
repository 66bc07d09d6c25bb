#pragma once

// Readers of environment variables. They hold no state: every call reads the
// environment afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::env {

// The variable's value; absent when unset or not valid UTF-8.
std::optional<std::string> get(const char* name);

// An unsigned 64-bit decimal: an optional single leading "+", then ASCII digits
// only. Anything else (blank, sign, fraction, unit, overflow) gives nothing.
std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept;

// Whole seconds read from `name` exactly as set; unset, empty, unparsable or
// zero give `fallback`.
std::uint64_t seconds_raw(const char* name, std::uint64_t fallback);

// As `seconds_raw`, after trimming white space around the value.
std::uint64_t seconds_trimmed(const char* name, std::uint64_t fallback);

// True when the value, compared exactly as set, is one of "1", "true", "on".
bool on_word_exact(const char* name);

// True when the value, compared exactly as set, is one of "0", "false", "off".
bool off_word_exact(const char* name);

// True when the value, trimmed and ASCII lower-cased, is one of "1", "true", "yes".
bool yes_word_trimmed(const char* name);

}  // namespace tolvar::env
