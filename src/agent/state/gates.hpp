#pragma once

// Pure text checks around the confirmation gates and the honesty of the
// base's replies.

#include <string>
#include <string_view>
#include <variant>

#include "agent/state/gate_choice.hpp"
#include "agent/state/phase.hpp"

namespace tolvar::agent::state {

struct GateApprove {
  bool operator==(const GateApprove&) const = default;
};
struct GateRevise {
  std::string feedback;
  bool operator==(const GateRevise&) const = default;
};
struct GateCancel {
  bool operator==(const GateCancel&) const = default;
};
using GateReply = std::variant<GateApprove, GateRevise, GateCancel>;

GateReply parse_gate_reply(std::string_view reply);

bool claims_change(std::string_view reply);
bool claims_green_with_evidence(std::string_view reply);
bool is_verification_command(std::string_view command);

}  // namespace tolvar::agent::state
