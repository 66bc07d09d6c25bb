#pragma once

// A run's id: 128 mixed bits in the version-4 UUID layout.

#include <cstdint>
#include <string>

namespace tolvar::agent::road {

// The run id made from a clock reading (nanoseconds since 1970), a counter
// value and a process id: 128 mixed bits in the version-4 UUID layout,
// written 8-4-4-4-12 in lower-case hexadecimal.
std::string format_run_id(std::uint64_t clock_high, std::uint64_t clock_low, std::uint64_t counter,
                          std::uint32_t pid);
// A fresh run id: the system clock, the next value of a process-wide counter, this process.
// Not handed to the single-shot drivers: with their settings a fresh id plus
// "continue" would resume a conversation that does not exist (Claude Code,
// OpenCode) or the user's last unrelated one (Codex), so every single-shot
// call of a run stands alone.
std::string new_run_id();

}  // namespace tolvar::agent::road
