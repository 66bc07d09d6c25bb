/*
 * Builds completion requests from a prompt pair: one user message, a system text and the shared
 * advisory temperature. The pair is taken by value so that its strings can be moved into the
 * request.
 */
#include "agent/phases/advisory.hpp"

namespace tolvar::agent::phases {

runtime::CompletionRequest build_advisory_request(std::string_view model, PromptPair prompt) {
  runtime::CompletionRequest request;
  request.model = std::string(model);
  request.messages.push_back(runtime::Message{"user", std::move(prompt.user)});
  request.system = std::move(prompt.system);
  request.max_tokens = kAdvisoryMaxTokens;
  request.temperature = kAdvisoryTemperature;
  // A verdict is text: the base may read the project, never change it.
  request.read_only = true;
  return request;
}

// Differs from build_advisory_request in that the caller sets the token limit and read_only keeps
// the request type's default.
runtime::CompletionRequest single_user_message_request(std::string label, PromptPair prompt,
                                                       std::uint32_t max_tokens) {
  runtime::CompletionRequest request;
  request.model = std::move(label);
  request.messages.push_back(runtime::Message{"user", std::move(prompt.user)});
  request.system = std::move(prompt.system);
  request.max_tokens = max_tokens;
  request.temperature = kAdvisoryTemperature;
  return request;
}

}  // namespace tolvar::agent::phases
