#pragma once

// Fixed prompt texts (slot letters: see prompt_texts.cpp).

#include <string_view>

namespace tolvar::agent::phases::texts {

extern const std::string_view kPipelinePreamble;
extern const std::string_view kResearchSystem;
extern const std::string_view kResearchUser;
extern const std::string_view kIntakeSystem;
extern const std::string_view kIntakeUser;
extern const std::string_view kUiuxSystem;
extern const std::string_view kUiuxUser;
extern const std::string_view kFrontendSystem;
extern const std::string_view kFrontendUser;
extern const std::string_view kBackendSystem;
extern const std::string_view kBackendUser;
extern const std::string_view kDeliverySystem;
extern const std::string_view kDeliveryUser;
extern const std::string_view kLeanDirective;
// Without the Windows shell note, which only Windows builds append.
extern const std::string_view kFullDirective;
extern const std::string_view kCraftRules;
extern const std::string_view kDesignLaw;
extern const std::string_view kOpenDecisionsDiscipline;
// Closes the instructions of every request that must answer one JSON object.
inline constexpr std::string_view kOneObjectDemand =
    "\n\nReturn EXACTLY ONE JSON object and nothing else — no markdown, no code fence, no prose before or after.";

}  // namespace tolvar::agent::phases::texts
