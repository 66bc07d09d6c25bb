#pragma once

// One prompt text for a single-shot base from a request's system text and
// conversation, bounded to 110,000 bytes.

#include <string>
#include <string_view>

#include "runtime/types.hpp"

namespace tolvar::host {

inline constexpr std::size_t kSystemLimit = 90000;
inline constexpr std::size_t kPromptLimit = 110000;

// The system text (its head, with a note, past 90,000 bytes) and a separator,
// then the messages (labelled "User: "/"Assistant: " when there are two or
// more); a conversation too long keeps its tail behind a history note. Every
// cut lands on a character boundary.
std::string merge_prompt(const runtime::CompletionRequest& request);

// Claude Code refuses a "/goal" whose condition (the text after "/goal ")
// is longer than 8,000 characters as it counts them (UTF-16 units).
inline constexpr std::size_t kGoalConditionLimit = 8000;

// The prompt as the CLI takes it: a "/goal" directive whose condition is over
// the limit goes as a plain prompt (the same text without "/goal "), so the
// whole brief still reaches the model; anything else is unchanged.
std::string fit_goal_directive(std::string prompt);

// The length of `text` in UTF-16 units (a character beyond U+FFFF counts 2).
std::size_t utf16_length(std::string_view text) noexcept;

}  // namespace tolvar::host
