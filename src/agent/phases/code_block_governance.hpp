#pragma once

// The governance rule table run over one fenced code block of a generated
// document, as if it were a source file of the block's language.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "governance/policy.hpp"

namespace tolvar::agent::phases {

// The file extension a fence language is scanned as ("tsx" → "tsx",
// "typescript" → "ts" …); nothing for languages that are not scanned.
std::optional<std::string_view> fence_extension(std::string_view language);

// "Governance {clause} violation in ```{language} block: {first sentence}"
// when the first firing rule fires; nothing for a clean or unscanned block.
std::optional<std::string> govern_code_block(std::string_view language, const std::vector<std::string>& lines,
                                             const governance::GovernancePolicy& policy, bool static_frontend_only);

}  // namespace tolvar::agent::phases
