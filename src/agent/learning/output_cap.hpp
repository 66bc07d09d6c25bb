#pragma once

// Bounds text captured from a child process before it is stored in a record,
// so a verbose dev server cannot blow up a proof record or the prompts that
// quote it.

#include <cstddef>
#include <string>

namespace tolvar::agent::learning {

inline constexpr std::size_t kMaxCapturedOutputBytes = 8192;

// Leaves text of at most 8192 bytes as it is; cuts longer text at the last
// character boundary at or below byte 8192 and appends "\n...[truncated]".
void cap_output_bytes(std::string& text);

}  // namespace tolvar::agent::learning
