#pragma once

// The recurring-errors block: when a build, test or check fails again, tells
// the base whether this project met the same kind of error before and what
// was learned about it, and demands a change of approach when that lesson
// already came back after a warning. Showing the block counts as one more
// injection of the lesson shown.

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvar::agent::learning {

// The Chinese block for the next attempt's prompt, or empty text when the
// failure is of no known error family or matches no usable lesson. Never fails.
std::string build_recurring_errors_block(const std::filesystem::path& root, std::string_view error_text);

}  // namespace tolvar::agent::learning
