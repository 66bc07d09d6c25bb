/*
 * Turns the router's decision into the event behind the intent card: class, depth, seats and call
 * estimate are carried over as they stand, and only the reason sentence is looked up here.
 */
#include "agent/quality/intent_verdict.hpp"

#include <string>

#include "core/json/codec.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::quality {

namespace {

// A class not named here falls through to the build sentence. Depth matters for debug alone, where
// anything but "fast" gets the plain debug reason.
std::string_view intent_reason(std::string_view request_class, std::string_view depth) {
  if (request_class == "chat") return i18n::t("intent.reason_chat");
  if (request_class == "explain") return i18n::t("intent.reason_explain");
  if (request_class == "quick_edit") return i18n::t("intent.reason_quick_edit");
  if (request_class == "debug") return i18n::t(depth == "fast" ? "intent.reason_debug_fast" : "intent.reason_debug");
  return i18n::t("intent.reason_build");
}

}  // namespace

events::IntentDecided describe_intent_verdict(const RouteDecision& route) {
  events::IntentDecided event;
  event.intent_class = std::string(route.request_class);
  event.depth = std::string(route.depth);
  for (const plan::Seat seat : route.team) event.team.emplace_back(json::enum_name(seat));
  event.reason = std::string(intent_reason(route.request_class, route.depth));
  event.budget = route.tool_calls;
  return event;
}

}  // namespace tolvar::agent::quality
