#pragma once

// One prompt text for a single-shot base from a request's system text and
// conversation, bounded to 110,000 bytes.

#include <string>

#include "runtime/types.hpp"

namespace tolvar::host {

inline constexpr std::size_t kSystemLimit = 90000;
inline constexpr std::size_t kPromptLimit = 110000;

// The system text (its head, with a note, past 90,000 bytes) and a separator,
// then the messages (labelled "User: "/"Assistant: " when there are two or
// more); a conversation too long keeps its tail behind a history note. Every
// cut lands on a character boundary.
std::string merge_prompt(const runtime::CompletionRequest& request);

}  // namespace tolvar::host
