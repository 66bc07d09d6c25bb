#pragma once

// Small helpers of the run loop: the first JSON object of a reply, the two
// fix-it prompts and the Claude Code id test.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::state {

std::optional<std::string> extract_first_json_object(std::string_view text);
// The same for the first balanced JSON array.
std::optional<std::string> extract_first_json_array(std::string_view text);

std::string governance_rework_prompt(const std::vector<std::string>& violations);

std::string format_bullet_block(const std::vector<std::string>& findings, std::string_view context);

bool is_claude_code(std::string_view backend);

}  // namespace tolvar::agent::state
