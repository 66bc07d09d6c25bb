#pragma once

// How a phase turn on the base session ended.

#include <string>
#include <variant>

namespace tolvar::agent::session {

struct TurnCompleted {};
struct TurnTruncated {};  // the base stopped at its turn limit
struct TurnInterrupted {};
struct TurnFailed {
  std::string text;  // what the base produced
};

using TurnOutcome = std::variant<TurnCompleted, TurnTruncated, TurnInterrupted, TurnFailed>;

}  // namespace tolvar::agent::session
