#pragma once

// After a meaningful work turn the director asks a read-only fork of the
// live session, given the turn's own record, which durable project facts
// the turn established (commands,
// tool paths, ports, settled decisions) and merges them into the project
// memory. Strictly best-effort: nothing here fails, and the main session is
// never sent to.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "agent/phases/route_plan.hpp"
#include "agent/session/session_run.hpp"

namespace tolvar::agent::director {

// The question the fork is asked, sent verbatim, followed by the turn's
// own record.
extern const std::string_view kFactExtractionPrompt;

// What the turn asked about did and said. A fork may start as a fresh
// conversation (Codex's do), so the question carries the turn itself.
struct FactsTurn {
  std::string_view step;   // the work the turn was given (its step's title), may be blank
  std::string_view reply;  // the turn's closing reply
};

// The whole text sent to the fork: the question, then the turn's record
// (its reply cut to a bounded size at a character boundary).
std::string facts_question(const FactsTurn& turn);

// False for a route of class chat or explain; true without a route.
bool route_warrants_extraction(const std::optional<phases::RoutePlan>& route);

// Whether the count of work turns done so far (from 1) calls for an
// extraction: after turns 1, 3, 6, 9 and so on.
bool turn_warrants_extraction(std::size_t work_turns);

// Decides before any base call; when warranted, forks, asks, merges the
// reply into `.tolvar/memory/facts.jsonl` and announces how many facts were
// recorded. Returns quietly on every failure.
void maybe_extract_facts(const session::SessionRun& run, const std::optional<phases::RoutePlan>& route,
                         std::size_t work_turns, const FactsTurn& turn);

}  // namespace tolvar::agent::director
