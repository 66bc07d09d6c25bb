#include "agent/team/query_expansion.hpp"

#include <cstdint>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"

namespace tolvar::agent::team {
namespace {

constexpr std::uint32_t kExpansionMaxTokens = 400;
constexpr float kExpansionTemperature = 0.2F;

constexpr std::string_view kExpansionSystem =
    "You expand a software requirement into search vocabulary. Write ONE dense paragraph (3-6 sentences) "
    "describing, as if it already existed, the technical solution / relevant code & doc passage that BEST answers "
    "the requirement: name the concrete patterns, components, APIs, data structures, standards, and terminology an "
    "expert reference on this topic would use. Do NOT ask questions, do NOT add preamble or headings — output only "
    "the paragraph. Match the requirement's language.";

// The one-message request of a single-shot call (no label), built here
// because the phase helpers sit above this layer.
runtime::CompletionRequest expansion_request(std::string_view requirement) {
  runtime::CompletionRequest request;
  request.messages.push_back(runtime::Message{"user", "Requirement:\n" + std::string(requirement)});
  request.system = std::string(kExpansionSystem);
  request.max_tokens = kExpansionMaxTokens;
  request.temperature = kExpansionTemperature;
  // Vocabulary is text: the base may not change the project while finding it.
  request.read_only = true;
  return request;
}

}  // namespace

std::optional<std::string> expand_query(const runtime::Runtime& runtime, std::string_view requirement,
                                        std::stop_token stop) {
  if (runtime.is_offline() || text::trim(requirement).empty()) return std::nullopt;
  std::string reply;
  try {
    reply = runtime.complete(expansion_request(requirement), stop).text;
  } catch (const Error&) {
    // Retrieval goes on with the requirement alone.
    return std::nullopt;
  }
  const std::string_view trimmed = text::trim(reply);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace tolvar::agent::team
