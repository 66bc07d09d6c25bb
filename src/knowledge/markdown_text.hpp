#pragma once

// Line-level helpers of the Markdown chunker. White space is Unicode
// White_Space throughout.

#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace tolvar::knowledge {

// Lines cut at "\n", a "\r" right before it dropped.
using text::split_lines;

// `text` without its leading white space.
std::string_view trim_start(std::string_view text) noexcept;

// Empty or all white space.
bool is_blank(std::string_view text) noexcept;

// A line that, without its leading white space, starts with ``` or ~~~.
// Both kinds toggle one and the same in-code state.
bool is_fence(std::string_view line) noexcept;

// `text` with every ' and " removed from both ends.
std::string_view strip_quotes(std::string_view text) noexcept;

}  // namespace tolvar::knowledge
