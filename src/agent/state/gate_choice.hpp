#pragma once

// The labelled choice offered at a confirmation gate. Both keys are catalog
// keys, resolved to the user's language only when shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/state/phase.hpp"

namespace tolvar::agent::state {

enum class GateDecision : std::uint8_t { Approve, Revise, AddMore, Cancel };

struct GateOption {
  std::string label;
  GateDecision decision = GateDecision::Approve;
  bool operator==(const GateOption&) const = default;
};

struct GateChoice {
  std::string question;
  std::vector<GateOption> options;
  bool operator==(const GateChoice&) const = default;

  // The choice offered at docs_confirm and preview_confirm; none at clarify.
  static std::optional<GateChoice> standard(Gate gate);
};

}  // namespace tolvar::agent::state
