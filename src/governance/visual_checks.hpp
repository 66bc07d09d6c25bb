#pragma once

// Emoji, colour and placeholder-text checks (slots 110-112).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

Decision check_emoji(std::string_view path, std::string_view content);
Decision check_hardcoded_colors(std::string_view path, std::string_view content);
Decision check_ai_slop(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
