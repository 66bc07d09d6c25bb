#pragma once

// The advisory request: a short, low-temperature question whose answer is a
// small JSON verdict (document reviews, acceptance checks, critic seats).

#include <string>
#include <string_view>

#include "runtime/types.hpp"

namespace tolvar::agent::phases {

// A system text and a user text, in this order.
struct PromptPair {
  std::string system;
  std::string user;
};

inline constexpr std::uint32_t kAdvisoryMaxTokens = 1500;
inline constexpr float kAdvisoryTemperature = 0.2F;

// One "user" message with the pair's user text, the system text as given,
// a 1500-token limit and temperature 0.2, read-only.
runtime::CompletionRequest build_advisory_request(std::string_view model, PromptPair prompt);

// The one-message request of a single-shot call: the label (model text) as
// given, one "user" message with the pair's user text, the system text, the
// caller's token limit and temperature 0.2.
runtime::CompletionRequest single_user_message_request(std::string label, PromptPair prompt,
                                                       std::uint32_t max_tokens);

}  // namespace tolvar::agent::phases
