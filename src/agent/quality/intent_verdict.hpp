#pragma once

// The intent card: how the router's plan of a request is shown to the user
// (the kind of request, how deep the work goes, the seats it needs, the
// estimated tool calls and a one-sentence reason).

#include <cstdint>
#include <span>
#include <string_view>

#include "agent/events/engine_event.hpp"
#include "agent/plan/plan.hpp"

namespace tolvar::agent::quality {

// What the card reads of the router's plan, by wire names.
struct RouteDecision {
  std::string_view request_class;  // chat, explain, quick_edit, debug, build
  std::string_view depth;          // fast, standard
  std::span<const plan::Seat> team;
  std::uint32_t tool_calls = 0;    // the plan's estimate, shown unchanged
};

// The card's event. The reason is a fixed Simplified Chinese sentence chosen
// by class (and, for debug, by depth) whatever the interface language.
events::IntentDecided describe_intent_verdict(const RouteDecision& route);

}  // namespace tolvar::agent::quality
