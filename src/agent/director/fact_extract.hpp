#pragma once

// After a meaningful work turn the director asks a read-only fork of the
// live session which durable project facts the turn established (commands,
// tool paths, ports, settled decisions) and merges them into the project
// memory. Strictly best-effort: nothing here fails, and the main session is
// never sent to.

#include <cstddef>
#include <optional>
#include <string_view>

#include "agent/phases/route_plan.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// The question the fork is asked, sent verbatim.
extern const std::string_view kFactExtractionPrompt;

// False for a route of class chat or explain; true without a route.
bool route_warrants_extraction(const std::optional<phases::RoutePlan>& route);

// Whether the count of work turns done so far (from 1) calls for an
// extraction: after turns 1, 3, 6, 9 and so on.
bool turn_warrants_extraction(std::size_t work_turns);

// Decides before any base call; when warranted, forks, asks, merges the
// reply into `.tolvar/memory/facts.jsonl` and announces how many facts were
// recorded. Returns quietly on every failure.
void maybe_extract_facts(const session::SessionRun& run, const std::optional<phases::RoutePlan>& route,
                         std::size_t work_turns);

}  // namespace tolvar::agent::director
