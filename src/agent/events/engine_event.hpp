#pragma once

// Events a run sends to whoever follows it (the terminal UI, the command
// line's event printer, a recorder in tests). Only the kinds in use so far are
// listed; later subsystems add theirs here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/state/gate_choice.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::events {

// One line of progress text of a run.
struct ProgressLine {
  std::string text;
  bool operator==(const ProgressLine&) const = default;
};

// The whole plan with the status of every step.
struct PlanPosted {
  std::vector<std::string> lines;     // "id · title (seat)", in plan order
  std::vector<std::string> statuses;  // aligned with `lines`
  std::size_t done = 0;
  std::size_t total = 0;
  bool operator==(const PlanPosted&) const = default;
};

// One plan step changed status.
struct PlanStepStatus {
  std::string id;
  std::string title;
  std::string status;
  bool operator==(const PlanStepStatus&) const = default;
};

// Token usage of one director or team turn.
struct TokenUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const TokenUsage&) const = default;
};

// The run paused at a confirmation gate, with the choice offered there (none at clarify).
struct GateOpened {
  state::Gate gate = state::Gate::Clarify;
  std::optional<state::GateChoice> choice;
  bool operator==(const GateOpened&) const = default;
};

using EngineEvent = std::variant<ProgressLine, PlanPosted, PlanStepStatus, TokenUsage, GateOpened>;

}  // namespace tolvar::agent::events
