#pragma once

// How the Codex app server's notifications and requests become session
// events: items, output deltas, token counts, turn outcomes and approvals.
// Progress events are offered without waiting (dropped when the queue is full).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/session/event_queue.hpp"
#include "host/session/session.hpp"

namespace tolvar::host::session::codex {

std::optional<TurnTokens> token_usage_of(const nlohmann::json& params);

void emit_item_started(const nlohmann::json& params, const EventSender& events);
void emit_item_completed(const nlohmann::json& params, bool verbose, const EventSender& events);
void emit_output_delta(const nlohmann::json& params, const EventSender& events);
void agent_message_delta(const nlohmann::json& params, const EventSender& events);

// File text from a unified diff, or the text itself when it is not a diff.
std::string content_from_diff(const std::string& diff);

struct ApprovalSubject {
  std::string tool;
  std::string summary;
};
ApprovalSubject approval_subject(const std::string& method, const nlohmann::json& params);

// params.turn.id when it is a string.
std::optional<std::string> turn_id_of(const nlohmann::json& params);
TurnOutcome turn_outcome(const std::string& status, const nlohmann::json& params);

// A JSON string's contents, else the value's compact JSON text.
std::string value_text(const nlohmann::json& value);

}  // namespace tolvar::host::session::codex
